/*
 * Checks how shell folder paths are read from the registry, with a fake system in place of the
 * real one. A test stores values in the fake, sets what should go wrong, then calls
 * ReadShellFolder or one of the two getters on it. The outcome is judged by the returned text, by
 * the exception, or by what the fake recorded of the calls. Two tables drive the bulk of it: one
 * of values that give text, one of values and read failures that raise an error.
 */
#include "godmode/ShellFolders.h"

#include <gtest/gtest.h>

#include "FakeSystem.h"
#include "winlib/Exceptions.h"

namespace {

using godmode::GetDesktopFolder;
using godmode::GetTemplatesFolder;
using godmode::ReadShellFolder;

// GoogleTest builds a new fixture for each test, so stored values, forced results and the trace do
// not carry over.
class ShellFoldersTest : public ::testing::Test {
protected:
    // Whatever happens in a lookup, the key it opened is closed again.
    void TearDown() override { EXPECT_EQ(system.keysOpen, 0); }

    FakeSystem system;
};

// Takes ints so that a case can mix character literals with zeros. Text is spelled low byte first,
// two bytes a character: 'C', 0 is L"C".
std::vector<std::byte> Raw(std::initializer_list<int> bytes) {
    std::vector<std::byte> raw;
    for (int b : bytes) {
        raw.push_back(static_cast<std::byte>(b));
    }
    return raw;
}

// The name becomes part of the test's name, so it must be unique in the table and hold no spaces.
struct ReadCase {
    const char* name;
    FakeSystem::Value value;
    std::wstring expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ReadCase.
void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name;
}

class ReadShellFolderCases : public ShellFoldersTest,
                             public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadShellFolderCases, ReturnsTheTextAsStored) {
    system.SetValue(L"Desktop", GetParam().value);
    EXPECT_EQ(ReadShellFolder(system, L"Desktop"), GetParam().expected);
}

// CutAtEmbeddedNul passes the length 9 (4 + 1 + 4 characters) because the constructor would
// otherwise stop at the first NUL itself. In OddSizeStrayByteDropped, 7 bytes make three whole
// characters and the last byte is ignored; a single byte makes none.
INSTANTIATE_TEST_SUITE_P(
    Values, ReadShellFolderCases,
    ::testing::Values(
        ReadCase{"Plain", FakeSystem::Text(L"C:\\Users\\Li Wei\\Desktop"),
                 L"C:\\Users\\Li Wei\\Desktop"},
        ReadCase{"EmptyText", FakeSystem::Text(L""), L""},
        ReadCase{"NoData", FakeSystem::Bytes(REG_SZ, {}), L""},
        ReadCase{"TrailingBackslashKept", FakeSystem::Text(L"D:\\Desk\\"), L"D:\\Desk\\"},
        ReadCase{"CutAtEmbeddedNul", FakeSystem::Text(std::wstring(L"C:\\A\0C:\\B", 9)), L"C:\\A"},
        ReadCase{"ExpandSzLeftUnexpanded",
                 FakeSystem::Text(L"%USERPROFILE%\\Desktop", REG_EXPAND_SZ),
                 L"%USERPROFILE%\\Desktop"},
        ReadCase{"NoTerminatingNul", FakeSystem::Bytes(REG_SZ, Raw({'C', 0, ':', 0, 'X', 0})),
                 L"C:X"},
        ReadCase{"OddSizeStrayByteDropped",
                 FakeSystem::Bytes(REG_SZ, Raw({'C', 0, ':', 0, 'X', 0, 'Y'})), L"C:X"},
        ReadCase{"SingleByte", FakeSystem::Bytes(REG_SZ, Raw({'Y'})), L""},
        ReadCase{"Chinese", FakeSystem::Text(L"C:\\\u684C\u9762"), L"C:\\\u684C\u9762"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShellFoldersTest, OpensTheShellFoldersKeyOfTheCurrentUserForReading) {
    system.SetValue(L"Desktop", FakeSystem::Text(L"C:\\Desk"));
    EXPECT_EQ(ReadShellFolder(system, L"Desktop"), L"C:\\Desk");
    EXPECT_EQ(system.openedRoot, HKEY_CURRENT_USER);
    EXPECT_EQ(system.openedSubKey,
              L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders");
    EXPECT_EQ(system.openedAccess, static_cast<REGSAM>(KEY_READ));
}

TEST_F(ShellFoldersTest, GettersReadTheirOwnValues) {
    system.SetValue(L"Desktop", FakeSystem::Text(L"C:\\Desk"));
    system.SetValue(L"Templates", FakeSystem::Text(L"C:\\Tpl"));
    EXPECT_EQ(GetDesktopFolder(system), L"C:\\Desk");
    EXPECT_EQ(GetTemplatesFolder(system), L"C:\\Tpl");
}

// Templates is stored so that the key has a value, just not the one asked for.
TEST_F(ShellFoldersTest, MissingValueIsEmpty) {
    system.SetValue(L"Templates", FakeSystem::Text(L"C:\\Tpl"));
    EXPECT_EQ(GetDesktopFolder(system), L"");
}

TEST_F(ShellFoldersTest, KeyThatCannotBeOpenedIsEmptyForBothNames) {
    system.SetValue(L"Desktop", FakeSystem::Text(L"C:\\Desk"));
    for (LSTATUS failure : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED}) {
        system.openKeyResult = failure;
        EXPECT_EQ(GetDesktopFolder(system), L"");
        EXPECT_EQ(GetTemplatesFolder(system), L"");
    }
    // Two failures times two getters: four opens, and no read or close after an open that failed.
    EXPECT_EQ(system.trace, (std::vector<std::wstring>(4, L"OpenKey")));
}

// An empty optional forces nothing, so the wrong-type cases fail by their type alone.
struct ErrorCase {
    const char* name;
    DWORD type;
    std::optional<LSTATUS> readResult;
    std::optional<DWORD> sizeBeforeRead;
    std::wstring message;
};

void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << c.name;
}

class ReadShellFolderErrors : public ShellFoldersTest,
                              public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ReadShellFolderErrors, RaiseRegistryErrorAndCloseTheKey) {
    system.SetValue(L"Desktop", FakeSystem::Bytes(GetParam().type, Raw({1, 0, 0, 0})));
    system.readValueResult = GetParam().readResult;
    system.sizeBeforeRead = GetParam().sizeBeforeRead;
    // Caught by hand because the message is compared too.
    try {
        (void)GetDesktopFolder(system);
        ADD_FAILURE() << "no error raised";
    } catch (const winlib::ERegistryException& e) {
        EXPECT_EQ(e.Message(), GetParam().message);
    }
    // The close must come last even though the read ended in an exception.
    EXPECT_EQ(system.trace.back(), L"CloseKey");
}

INSTANTIATE_TEST_SUITE_P(
    Values, ReadShellFolderErrors,
    ::testing::Values(
        ErrorCase{"Dword", REG_DWORD, {}, {}, L"Invalid data type for 'Desktop'"},
        ErrorCase{"Binary", REG_BINARY, {}, {}, L"Invalid data type for 'Desktop'"},
        ErrorCase{"MultiSz", REG_MULTI_SZ, {}, {}, L"Invalid data type for 'Desktop'"},
        ErrorCase{
            "ReadFails", REG_SZ, ERROR_ACCESS_DENIED, {}, L"Failed to get data for 'Desktop'"},
        // The value grew between the size query and the read.
        ErrorCase{"GrewBeforeRead", REG_SZ, {}, 2, L"Failed to get data for 'Desktop'"}),
    [](const auto& info) { return std::string(info.param.name); });

// The size query reports 64 bytes, room for 32 characters, but the value has four. Comparing whole
// strings also catches leftover NULs at the end.
TEST_F(ShellFoldersTest, ValueThatShrankBeforeTheReadIsReadAsItIsNow) {
    system.SetValue(L"Desktop", FakeSystem::Text(L"C:\\A"));
    system.sizeBeforeRead = 64;
    EXPECT_EQ(GetDesktopFolder(system), L"C:\\A");
}

} // namespace
