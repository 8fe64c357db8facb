// A program of the test bed's tests that only takes time: sleeps for the milliseconds given and
// ends with the exit code given.
//
//   sleeper MILLISECONDS EXIT_CODE
#include <windows.h>

#include <cwchar>

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        return 2;
    }
    Sleep(static_cast<DWORD>(_wtoi(argv[1])));
    return _wtoi(argv[2]);
}
