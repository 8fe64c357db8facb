#pragma once

#include "godmode/System.h"

namespace godmode {

// The operating system itself: each operation is the one Win32 call it is named after.
class Win32System final : public System {
public:
    LSTATUS OpenKey(HKEY root, const std::wstring& subKey, REGSAM access, HKEY& key) override;
    LSTATUS QueryValueSize(HKEY key, const std::wstring& name, DWORD& type, DWORD& size) override;
    LSTATUS ReadValue(HKEY key, const std::wstring& name, DWORD& type, std::span<std::byte> buffer,
                      DWORD& size) override;
    void CloseKey(HKEY key) noexcept override;

    FileAttributes ReadAttributes(const std::wstring& path) override;
    bool CanOpen(const std::wstring& path) override;
    DWORD MakeDirectory(const std::wstring& path) override;

    void ShellStart(HWND owner, const wchar_t* verb, const std::wstring& file,
                    const std::wstring& parameters, int showCommand) override;
    std::wstring WindowsDirectory() override;
};

} // namespace godmode
