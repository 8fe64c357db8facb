#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "godmode/Win32System.h"

// Runs a test against the real registry and file system of the test prefix. The Shell Folders
// key is saved before the test and put back after it; each test has a scratch folder on C:,
// which is also the current directory.
class ShellFolderFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    void SetString(const std::wstring& name, const std::wstring& value, DWORD type = REG_SZ);
    void SetDword(const std::wstring& name, DWORD value);
    void DeleteShellFoldersKey();

    godmode::Win32System system;
    std::filesystem::path scratch;
};
