/*
 * Turns system error codes into the text an EInOutError carries: four codes have their own
 * wording, others show their number through DecimalText.
 */
#include "winlib/Exceptions.h"

#include <iterator>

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
        return L"I/O error " + DecimalText(errorCode);
    }
}

} // namespace

std::wstring DecimalText(unsigned long value) {
    wchar_t digits[20];
    wchar_t* first = std::end(digits);
    // Digits fill the buffer from its end backwards, 305 as 5, 0, 3; testing after the step makes
    // zero give "0".
    do {
        *--first = static_cast<wchar_t>(L'0' + value % 10);
        value /= 10;
    } while (value != 0);
    return std::wstring(first, std::end(digits));
}

EInOutError::EInOutError(DWORD errorCode)
    : Exception(InOutErrorText(errorCode)), errorCode_(errorCode) {}

} // namespace winlib
