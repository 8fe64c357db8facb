#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "godmode/Win32System.h"
#include "support/Registry.h"

// The user's own User Shell Folders values Desktop and Templates while a test has them changed:
// a copy in the registry, of each value as the registry held it (any length, any type, or none),
// marked whole only once every value is in it.
namespace user_shell_folders {
// Keeps the copy, unless one is kept already: the user's values are those before the first change.
void Keep();
// Puts a kept copy back, if there is one (this test's, or that of a run that was stopped), and
// drops it; a copy that cannot be put back whole is kept for the next test.
void PutBack();
} // namespace user_shell_folders

// Runs a test against the real registry and file system of the test prefix. The Shell Folders
// key is put into the state the shell keeps it in before and after each test, and the God Mode
// folder at the root of C: is removed; each test has a new scratch folder on C:, which is also
// the current directory. Whatever an earlier or interrupted run left, a test starts the same.
//
// The shell writes the Shell Folders values again from User Shell Folders whenever it looks a
// folder up. So a folder the test gives as Desktop or Templates goes into User Shell Folders too,
// where the shell takes it from, until the test ends (a copy of the user's values is kept in the
// registry meanwhile, and put back even after an interrupted run); and a value found changed at
// the end of a test fails it as the shell's doing, not the program's.
class ShellFolderFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    void SetString(const std::wstring& name, const std::wstring& value, DWORD type = REG_SZ);
    void SetDword(const std::wstring& name, DWORD value);
    void DeleteShellFoldersKey();

    godmode::Win32System system;
    std::filesystem::path scratch;

private:
    std::map<std::wstring, registry::Value> set_; // what the test wrote into Shell Folders
};
