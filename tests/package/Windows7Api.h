// What a program may import from Windows 7: every function the SDK's headers declare when built
// for it (_WIN32_WINNT and WINVER 0x0601). Preprocessed at build time; check_exe.py holds the
// program's imports to the names in it. The C library's headers stand for msvcrt.dll.
#include <windows.h>

#include <commctrl.h>
#include <excpt.h>
#include <shellapi.h>
#include <shlobj.h>

#include <errno.h>
#include <io.h>
#include <locale.h>
#include <process.h>
#include <setjmp.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>
