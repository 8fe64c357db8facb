#include "FakeSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

HKEY FakeKey(int opening) {
    return reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x1000 + opening));
}

} // namespace

FakeSystem::Value FakeSystem::Text(std::wstring_view text, DWORD type) {
    Value value{type, std::vector<std::byte>((text.size() + 1) * sizeof(wchar_t))};
    std::memcpy(value.data.data(), text.data(), text.size() * sizeof(wchar_t));
    return value;
}

FakeSystem::Value FakeSystem::Bytes(DWORD type, std::vector<std::byte> data) {
    return Value{type, std::move(data)};
}

LSTATUS FakeSystem::OpenKey(HKEY root, const std::wstring& subKey, REGSAM access, HKEY& key) {
    trace.push_back(L"OpenKey");
    openedRoot = root;
    openedSubKey = subKey;
    openedAccess = access;
    if (openKeyResult != ERROR_SUCCESS) {
        return openKeyResult;
    }
    ++keyOpenings;
    ++keysOpen;
    key = FakeKey(keyOpenings);
    return ERROR_SUCCESS;
}

const FakeSystem::Value* FakeSystem::Find(HKEY key, const std::wstring& name) const {
    EXPECT_EQ(key, FakeKey(keyOpenings)) << "read through a key that is not the open one";
    auto found = values.find(name);
    if (found == values.end() || found->second.empty()) {
        return nullptr;
    }
    const std::size_t index = std::min<std::size_t>(keyOpenings - 1, found->second.size() - 1);
    return &found->second[index];
}

LSTATUS FakeSystem::QueryValueSize(HKEY key, const std::wstring& name, DWORD& type, DWORD& size) {
    trace.push_back(L"QueryValueSize " + name);
    const Value* value = Find(key, name);
    if (value == nullptr) {
        return ERROR_FILE_NOT_FOUND;
    }
    type = value->type;
    size = sizeBeforeRead.value_or(static_cast<DWORD>(value->data.size()));
    announcedSize = size;
    return ERROR_SUCCESS;
}

LSTATUS FakeSystem::ReadValue(HKEY key, const std::wstring& name, DWORD& type,
                              std::span<std::byte> buffer, DWORD& size) {
    trace.push_back(L"ReadValue " + name);
    const Value* value = Find(key, name);
    if (value == nullptr) {
        return ERROR_FILE_NOT_FOUND;
    }
    if (readValueResult) {
        return *readValueResult;
    }
    if (!sizeBeforeRead) {
        EXPECT_GE(buffer.size(), announcedSize) << "buffer smaller than the size announced";
    }
    type = value->type;
    size = static_cast<DWORD>(value->data.size());
    if (value->data.size() > buffer.size()) {
        // Windows leaves the buffer's contents undefined here: make them garbage, to the last
        // byte the caller handed over and no further.
        std::fill(buffer.begin(), buffer.end(), std::byte{0xCD});
        return ERROR_MORE_DATA;
    }
    std::copy(value->data.begin(), value->data.end(), buffer.begin());
    return ERROR_SUCCESS;
}

void FakeSystem::CloseKey(HKEY key) noexcept {
    trace.push_back(L"CloseKey");
    EXPECT_EQ(key, FakeKey(keyOpenings)) << "closed a key that is not the open one";
    --keysOpen;
}

godmode::FileAttributes FakeSystem::ReadAttributes(const std::wstring& path) {
    trace.push_back(L"ReadAttributes " + path);
    auto found = files.find(path);
    if (found == files.end()) {
        return {INVALID_FILE_ATTRIBUTES, ERROR_FILE_NOT_FOUND};
    }
    return found->second;
}

bool FakeSystem::CanOpen(const std::wstring& path) {
    trace.push_back(L"CanOpen " + path);
    return std::find(openablePaths.begin(), openablePaths.end(), path) != openablePaths.end();
}

DWORD FakeSystem::MakeDirectory(const std::wstring& path) {
    trace.push_back(L"MakeDirectory " + path);
    if (anotherCopyCreatesItFirst) {
        SetDirectory(path);
        return ERROR_ALREADY_EXISTS;
    }
    if (makeDirectoryResult == ERROR_SUCCESS) {
        SetDirectory(path);
    }
    return makeDirectoryResult;
}

void FakeSystem::ShellStart(HWND owner, const wchar_t* verb, const std::wstring& file,
                            const std::wstring& parameters, int showCommand) {
    trace.push_back(L"ShellStart " + file);
    Launch launch{owner, std::nullopt, file, RunFrom(file), parameters, showCommand};
    if (verb != nullptr) {
        launch.verb = verb;
    }
    launches.push_back(std::move(launch));
}

std::wstring FakeSystem::RunFrom(const std::wstring& file) const {
    const bool fullPath =
        (file.size() > 2 && file[1] == L':' && file[2] == L'\\') || file.starts_with(L"\\\\");
    if (fullPath) {
        return file;
    }
    const std::wstring inCurrent = currentDirectory + L"\\" + file;
    return files.count(inCurrent) != 0 ? inCurrent : windowsDirectory + L"\\" + file;
}

std::wstring FakeSystem::WindowsDirectory() {
    return windowsDirectory;
}
