// A program built as Tavrimo is, to show its stack protection at work: prints the stack guard it
// runs with, or, given "overflow", writes past the end of a local array and says so if the
// function returns; given "interrupt", raises the fail-fast interrupt itself where the platform
// says it has it, which shows what the platform does with it.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cwchar>

extern "C" std::uintptr_t __stack_chk_guard;

namespace {

// Through a volatile pointer, and as long as the caller says: the compiler can neither see the
// overflow nor leave the writes out.
__attribute__((noinline)) void WritePast(std::size_t length) {
    char buffer[16];
    volatile char* bytes = buffer;
    for (std::size_t i = 0; i < length; ++i) {
        bytes[i] = 'A';
    }
}

// The process ends on purpose: no Windows Error Reporting dialog may hold it (Microsoft Learn,
// "WerSetFlags", WER_FAULT_REPORTING_NO_UI; Windows Vista and later).
void ReportNoFaultOnScreen() {
    using SetFlags = HRESULT(WINAPI*)(DWORD);
    constexpr DWORD NoUi = 0x20; // WER_FAULT_REPORTING_NO_UI
    if (const auto setFlags = reinterpret_cast<SetFlags>(reinterpret_cast<void (*)()>(
            GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "WerSetFlags")))) {
        setFlags(NoUi);
    }
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc > 1 && std::wcscmp(argv[1], L"interrupt") == 0) {
        // Only where the platform says it has the interrupt, as the stack guard's failure raises
        // it (Windows 8 and later); before, that ends the process without it.
        if (!IsProcessorFeaturePresent(PF_FASTFAIL_AVAILABLE)) {
            return 4;
        }
        ReportNoFaultOnScreen();
        // __fastfail(FAST_FAIL_STACK_COOKIE_CHECK_FAILURE)
        asm volatile("int $0x29" : : "c"(2) : "memory");
        return 3; // the interrupt did not end the process
    }
    if (argc > 1 && std::wcscmp(argv[1], L"overflow") == 0) {
        ReportNoFaultOnScreen();
        // Over the guard, which GCC puts right after the arrays it protects (past padding to the
        // guard's alignment), and short of the saved registers and the return address: without
        // the check the function returns as if nothing had happened.
        WritePast(16 + 2 * sizeof(void*));
        std::puts("returned");
        return 0;
    }
    std::printf("%llx\n", static_cast<unsigned long long>(__stack_chk_guard));
    return 0;
}
