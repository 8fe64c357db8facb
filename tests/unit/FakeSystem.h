#pragma once

#include "godmode/System.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// An in-memory operating system: a Shell Folders key with scripted values, a file system of
// scripted attributes, and a shell that records what it is asked to start. Every call is
// traced, so that a test can check what was done and in which order.
class FakeSystem final : public godmode::System {
public:
    struct Value {
        DWORD type = REG_SZ;
        std::vector<std::byte> data;
    };
    // Text as RegSetValueExW stores it: UTF-16 units, the terminating NUL included.
    static Value Text(std::wstring_view text, DWORD type = REG_SZ);
    static Value Bytes(DWORD type, std::vector<std::byte> data);

    struct Launch {
        HWND owner = nullptr;
        std::optional<std::wstring> verb;
        std::wstring file;
        std::wstring ran; // the file the shell would run for that name
        std::wstring parameters;
        int showCommand = 0;
    };

    // Registry. The Nth opening of the key sees the Nth entry of a value's list, or its last.
    LSTATUS openKeyResult = ERROR_SUCCESS;
    std::map<std::wstring, std::vector<Value>> values;
    std::optional<LSTATUS> readValueResult; // forces the data read to fail
    std::optional<DWORD> sizeBeforeRead;    // the value changed between the two queries
    void SetValue(const std::wstring& name, Value value) { values[name] = {std::move(value)}; }

    // The size the last QueryValueSize announced: a read of an unchanged value must be handed
    // a buffer at least this big.
    DWORD announcedSize = 0;

    HKEY openedRoot = nullptr;
    std::wstring openedSubKey;
    REGSAM openedAccess = 0;
    int keyOpenings = 0;
    int keysOpen = 0;

    // Files: paths not listed are absent (ERROR_FILE_NOT_FOUND).
    std::map<std::wstring, godmode::FileAttributes> files;
    std::vector<std::wstring> openablePaths;
    DWORD makeDirectoryResult = ERROR_SUCCESS;
    bool anotherCopyCreatesItFirst = false; // the directory appears just before it is made
    void SetDirectory(const std::wstring& path) { files[path] = {FILE_ATTRIBUTE_DIRECTORY}; }

    // Shell. A name without a drive or share is looked for in the current folder first, then in
    // the Windows directory, as the shell's own search does.
    std::wstring windowsDirectory = L"C:\\Windows";
    std::wstring currentDirectory = L"C:\\Users\\Li Wei\\Downloads";
    std::vector<Launch> launches;

    std::vector<std::wstring> trace;

    LSTATUS OpenKey(HKEY root, const std::wstring& subKey, REGSAM access, HKEY& key) override;
    LSTATUS QueryValueSize(HKEY key, const std::wstring& name, DWORD& type, DWORD& size) override;
    LSTATUS ReadValue(HKEY key, const std::wstring& name, DWORD& type, std::span<std::byte> buffer,
                      DWORD& size) override;
    void CloseKey(HKEY key) noexcept override;
    godmode::FileAttributes ReadAttributes(const std::wstring& path) override;
    bool CanOpen(const std::wstring& path) override;
    DWORD MakeDirectory(const std::wstring& path) override;
    void ShellStart(HWND owner, const wchar_t* verb, const std::wstring& file,
                    const std::wstring& parameters, int showCommand) override;
    std::wstring WindowsDirectory() override;

private:
    const Value* Find(HKEY key, const std::wstring& name) const;
    std::wstring RunFrom(const std::wstring& file) const;
};
