#include "Runner.h"

#include "support/Utf.h"

namespace runner {

void Console::Line(const std::string& text) {
    Write(text + "\n");
    lines_ += text + "\n";
}

void Console::Write(const std::string& text) const {
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD written = 0;
    if (IsConsole()) {
        const std::wstring wide = Utf16(text);
        WriteConsoleW(out, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    } else {
        WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    }
}

bool Console::IsConsole() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

} // namespace runner
