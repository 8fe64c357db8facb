// A program built as the program is that copies into a buffer whose size the compiler knows, a
// length it does not: where the C library's functions are fortified (_FORTIFY_SOURCE), that copy
// is a call to the checking __memcpy_chk, whichever MinGW-w64 runtime supplies it. check_exe.py
// reads it. Built, never run.
#include <cstddef>
#include <cstring>

int main(int argc, char** argv) {
    char buffer[16];
    std::memcpy(buffer, argv[0], static_cast<std::size_t>(argc));
    return buffer[0];
}
