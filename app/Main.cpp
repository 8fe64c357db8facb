#include <windows.h>

#include "app/Unit1.h"
#include "winlib/Application.h"

using winlib::Application;

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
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
