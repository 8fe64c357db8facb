// Registers an SEH frame handler the way 32-bit Windows code usually does, through the thread
// information block that NtCurrentTeb() returns. The program must never do this (it is marked as
// having no SEH handler); check_exe.py's scan for such code must find it here.
#include <windows.h>

// GCC 12 takes MinGW's fs-relative read inside NtCurrentTeb() for an access to an empty array.
#pragma GCC diagnostic ignored "-Warray-bounds"

namespace {

EXCEPTION_DISPOSITION NTAPI Handler(EXCEPTION_RECORD*, void*, CONTEXT*, void*) {
    return ExceptionContinueSearch;
}

} // namespace

int main() {
    EXCEPTION_REGISTRATION_RECORD record{};
    NT_TIB* const block = reinterpret_cast<NT_TIB*>(NtCurrentTeb());
    record.Next = block->ExceptionList;
    record.Handler = Handler;
    block->ExceptionList = &record;
    const DWORD result = GetTickCount(); // anything, while the handler is registered
    block->ExceptionList = record.Next;
    return result == 0;
}
