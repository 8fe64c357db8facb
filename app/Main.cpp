#include <windows.h>

#include <cstdlib>

#include "app/Unit1.h"
#include "winlib/Application.h"
#include "winlib/SystemLibraries.h"

using winlib::Application;

// Replaces the C++ runtime's default terminate handler, which prints the escaping exception's
// demangled type to a console this program does not have, and brings the demangler and a
// printf engine (about 70 KiB) with it. Every window procedure and the code above catch
// everything, so terminate is reached only by a broken noexcept promise: end at once.
#if defined(__GLIBCXX__)
namespace __gnu_cxx {
void __verbose_terminate_handler() {
    std::abort();
}
} // namespace __gnu_cxx
#endif

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    // First, before anything loads a DLL by name.
    winlib::RestrictDllSearchToSystem();
    try {
        Application.Initialize();
        Application.MainFormOnTaskBar = true;
        Application.SetTitle(L"Tavrimo");
        Application.CreateForm(Form1);
        Application.Run();
    } catch (...) {
        // The window could not be made: say why and stop.
        Application.HandleException(std::current_exception());
        return 1;
    }
    return 0;
}
