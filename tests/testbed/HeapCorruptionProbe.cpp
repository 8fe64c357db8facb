// heap_corruption_probe.exe: writes one byte past a block of its heap and asks the heap manager
// whether its heap is sound ("HeapValidate function"). Only a heap that fills and checks the
// bytes after each block (Wine's heap checking, WINEDEBUG=warn+heap) sees it. Exits 1 when the
// corruption was seen, 0 when it went unseen.
#include <windows.h>

int wmain() {
    const HANDLE heap = GetProcessHeap();
    auto* block = static_cast<volatile unsigned char*>(HeapAlloc(heap, 0, 13));
    if (block == nullptr) {
        return 2;
    }
    block[13] = 0x55; // the first byte after the block, within what the heap rounds it up to
    const BOOL sound = HeapValidate(heap, 0, nullptr);
    block[13] = 0; // put back, so that the process ends on a sound heap
    return sound ? 0 : 1;
}
