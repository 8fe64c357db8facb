#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "godmode/Win32System.h"

// Runs a test against the real registry and file system of the test prefix. The Shell Folders
// key is put into the state the shell keeps it in before and after each test, and the God Mode
// folder at the root of C: is removed; each test has a new scratch folder on C:, which is also
// the current directory. Whatever an earlier or interrupted run left, a test starts the same.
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
