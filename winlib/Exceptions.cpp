#include "winlib/Exceptions.h"

namespace winlib {
namespace {

std::wstring InOutErrorText(DWORD errorCode) {
    switch (errorCode) {
    case ERROR_FILE_NOT_FOUND:
        return L"The specified file was not found";
    case ERROR_PATH_NOT_FOUND:
        return L"The specified path was not found";
    case ERROR_TOO_MANY_OPEN_FILES:
        return L"Too many open files";
    case ERROR_ACCESS_DENIED:
        return L"File access denied";
    default:
        return L"I/O error " + std::to_wstring(errorCode);
    }
}

} // namespace

EInOutError::EInOutError(DWORD errorCode)
    : Exception(InOutErrorText(errorCode)), errorCode_(errorCode) {}

} // namespace winlib
