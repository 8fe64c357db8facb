#pragma once

#include <windows.h>

#include <string>

namespace winlib {

// Base of the program's errors. Each carries the text that the error display shows.
// An error that wraps another is thrown with std::throw_with_nested; the display shows the
// innermost one.
class Exception {
public:
    explicit Exception(std::wstring message) : message_(std::move(message)) {}
    virtual ~Exception() = default;

    [[nodiscard]] const std::wstring& Message() const noexcept { return message_; }

private:
    std::wstring message_;
};

// Ends an operation without telling the user: the error display drops it.
class EAbort : public Exception {
public:
    EAbort() : Exception(L"Operation aborted") {}
};

// A file-system call failed; carries the system error code.
class EInOutError : public Exception {
public:
    explicit EInOutError(DWORD errorCode);

    [[nodiscard]] DWORD ErrorCode() const noexcept { return errorCode_; }

private:
    DWORD errorCode_;
};

class ERegistryException : public Exception {
public:
    using Exception::Exception;
};

// The number in decimal digits. The C runtime's formatting would bring its whole printf
// engine into the program for this one use.
[[nodiscard]] std::wstring DecimalText(unsigned long value);

} // namespace winlib
