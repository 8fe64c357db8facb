#pragma once

#include <windows.h>

#include <cstddef>
#include <span>
#include <string>

namespace godmode {

// What GetFileAttributesW reported: the attributes, or INVALID_FILE_ATTRIBUTES with the
// error code that GetLastError gave.
struct FileAttributes {
    DWORD attributes = INVALID_FILE_ATTRIBUTES;
    DWORD error = ERROR_SUCCESS;
};

// Every call the folder logic makes into the operating system. Win32System forwards to
// Windows; the tests put an in-memory stand-in behind the same operations.
class System {
public:
    virtual ~System() = default;

    // Registry, read only. Results are Win32 status codes as the Reg* functions return them.
    [[nodiscard]] virtual LSTATUS OpenKey(HKEY root, const std::wstring& subKey, REGSAM access,
                                          HKEY& key) = 0;
    // The value's type and data size in bytes, without reading the data.
    [[nodiscard]] virtual LSTATUS QueryValueSize(HKEY key, const std::wstring& name, DWORD& type,
                                                 DWORD& size) = 0;
    // Reads the data into buffer, never past its end; size receives the bytes written (or, on
    // ERROR_MORE_DATA, the bytes needed).
    [[nodiscard]] virtual LSTATUS ReadValue(HKEY key, const std::wstring& name, DWORD& type,
                                            std::span<std::byte> buffer, DWORD& size) = 0;
    virtual void CloseKey(HKEY key) noexcept = 0;

    // Files.
    [[nodiscard]] virtual FileAttributes ReadAttributes(const std::wstring& path) = 0;
    // Opens the path for reading, following reparse points, and closes it again at once.
    [[nodiscard]] virtual bool CanOpen(const std::wstring& path) = 0;
    // Creates one directory level with default security; returns the error code, or
    // ERROR_SUCCESS.
    [[nodiscard]] virtual DWORD MakeDirectory(const std::wstring& path) = 0;

    // Shell. A null verb is the default action; the result of the launch is not reported.
    virtual void ShellStart(HWND owner, const wchar_t* verb, const std::wstring& file,
                            const std::wstring& parameters, int showCommand) = 0;
    // The shared Windows directory without a trailing backslash, or empty if it cannot be
    // read. Not a Remote Desktop user's private one, which has no explorer.exe.
    [[nodiscard]] virtual std::wstring WindowsDirectory() = 0;
};

} // namespace godmode
