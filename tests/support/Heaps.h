#pragma once

// Whether every heap of this process passes the heap manager's own check. With Wine's heap
// checking on (WINEDEBUG=warn+heap) each block carries guard bytes after its end, so this finds
// a write past the end of an allocation, and Wine names the block on stderr.
[[nodiscard]] bool ProcessHeapsAreSound();
