// The stack protector's guard and its failure routines, in place of the runtime's (libssp). The
// runtime draws its guard from CryptoAPI in a constructor, loading the system's cryptographic
// provider before wWinMain, and keeps both failure routines in the same object, so it is not
// linked at all. A guard needs only bits an attacker cannot predict: they come from where
// Microsoft's C runtime takes its security cookie when the loader has set none, with the
// addresses that ASLR moves, mixed so that every bit of every input reaches every bit of the
// guard. Nothing here loads a DLL.
//
// Every function compiled with -fstack-protector-strong copies __stack_chk_guard below its return
// address and calls __stack_chk_fail if the copy has changed when it returns; the fortified C
// functions call __chk_fail when a copy would pass the end of its buffer.
#include <windows.h>

#include <cstdint>

extern "C" {
std::uintptr_t __stack_chk_guard;
[[noreturn]] void __stack_chk_fail();
[[noreturn]] void __chk_fail();
}

namespace {

// SplitMix64's finaliser: a bijection in which each input bit flips about half the output bits.
constexpr std::uint64_t Mixed(std::uint64_t value) noexcept {
    value = (value ^ (value >> 30)) * 0xbf58476d1ce4e5b9ULL;
    value = (value ^ (value >> 27)) * 0x94d049bb133111ebULL;
    return value ^ (value >> 31);
}

std::uint64_t Bits(FILETIME time) noexcept {
    return (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
}

// A constructor, as the runtime's was: it runs before wWinMain (or, in a DLL, as it is loaded),
// first of all constructors (101 is the first priority a program may take), so that no function
// can return through a guard it saw before the seeding. It must not be guarded itself, since it
// changes the guard.
__attribute__((constructor(101), no_stack_protector)) void SeedStackGuard() noexcept {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    std::uint64_t guard = Mixed(Bits(now));
    guard = Mixed(guard ^ static_cast<std::uint64_t>(counter.QuadPart));
    guard = Mixed(guard ^ GetTickCount64());
    guard = Mixed(guard ^ ((std::uint64_t{GetCurrentProcessId()} << 32) | GetCurrentThreadId()));
    guard = Mixed(guard ^ reinterpret_cast<std::uintptr_t>(&now));               // the stack
    guard = Mixed(guard ^ reinterpret_cast<std::uintptr_t>(&__stack_chk_guard)); // the image
    // The 32-bit guard folds the upper half in. A guard of 0 is the one a reader would try first.
    const auto folded = static_cast<std::uintptr_t>(guard ^ (guard >> 32));
    __stack_chk_guard = folded != 0 ? folded : 0x2b992ddfU;
}

// Ends the process at once, as Windows does for its own security checks: no exception handler,
// unhandled-exception filter or DLL detach runs, nothing the overflow may have corrupted gets
// control. Windows 8 and later report STATUS_STACK_BUFFER_OVERRUN with the code; before, the
// process ends with that status too.
[[noreturn]] __attribute__((no_stack_protector)) void FailFast(unsigned int code) noexcept {
    if (IsProcessorFeaturePresent(PF_FASTFAIL_AVAILABLE)) {
        asm volatile("int $0x29" : : "c"(code) : "memory"); // __fastfail
    }
    TerminateProcess(GetCurrentProcess(), STATUS_STACK_BUFFER_OVERRUN);
    __builtin_trap();
}

} // namespace

extern "C" __attribute__((no_stack_protector)) void __stack_chk_fail() {
    FailFast(FAST_FAIL_STACK_COOKIE_CHECK_FAILURE);
}

extern "C" __attribute__((no_stack_protector)) void __chk_fail() {
    FailFast(FAST_FAIL_RANGE_CHECK_FAILURE);
}
