#include "godmode/GodModeFolder.h"

#include <gtest/gtest.h>

#include "FakeSystem.h"
#include "winlib/Exceptions.h"

namespace {

using godmode::CreateOnDesktop;
using godmode::DirectoryExists;
using godmode::GodModePath;
using godmode::GodModeSuffix;
using godmode::OpenDirectly;

const std::wstring Name = L"\u4E0A\u5E1D\u6A21\u5F0F.{ED7BA470-8E54-465E-825C-99712043E01C}";
const HWND Owner = reinterpret_cast<HWND>(static_cast<ULONG_PTR>(0x4242));

TEST(GodModeSuffixTest, IsABackslashTheChineseNameAFullStopAndTheClassId) {
    const std::wstring suffix = GodModeSuffix;
    EXPECT_EQ(suffix.size(), 44u);
    EXPECT_EQ(suffix, L"\\" + Name);
    EXPECT_EQ(GodModePath(L"C:\\D"), L"C:\\D\\" + Name);
    EXPECT_EQ(GodModePath(L"C:\\D\\"), L"C:\\D\\\\" + Name) << "joined as it stands";
    EXPECT_EQ(GodModePath(L""), L"\\" + Name);
}

struct ExistsCase {
    const char* name;
    godmode::FileAttributes found;
    bool opens;
    bool exists;
};

void PrintTo(const ExistsCase& c, std::ostream* os) {
    *os << c.name;
}

class DirectoryExistsCases : public ::testing::TestWithParam<ExistsCase> {};

TEST_P(DirectoryExistsCases, FollowsTheAttributes) {
    FakeSystem system;
    system.files[L"P"] = GetParam().found;
    if (GetParam().opens) {
        system.openablePaths.push_back(L"P");
    }
    EXPECT_EQ(DirectoryExists(system, L"P"), GetParam().exists);
    const bool reparse = GetParam().found.attributes != INVALID_FILE_ATTRIBUTES &&
                         (GetParam().found.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    EXPECT_EQ(system.trace.back(), reparse ? L"CanOpen P" : L"ReadAttributes P");
}

constexpr DWORD Invalid = INVALID_FILE_ATTRIBUTES;
constexpr DWORD Link = FILE_ATTRIBUTE_REPARSE_POINT;
constexpr DWORD Dir = FILE_ATTRIBUTE_DIRECTORY;

INSTANTIATE_TEST_SUITE_P(
    Cases, DirectoryExistsCases,
    ::testing::Values(
        ExistsCase{"FileNotFound", {Invalid, ERROR_FILE_NOT_FOUND}, false, false},
        ExistsCase{"PathNotFound", {Invalid, ERROR_PATH_NOT_FOUND}, false, false},
        ExistsCase{"NotReady", {Invalid, ERROR_NOT_READY}, false, false},
        ExistsCase{"BadNetPath", {Invalid, ERROR_BAD_NETPATH}, false, false},
        ExistsCase{"BadNetName", {Invalid, ERROR_BAD_NET_NAME}, false, false},
        ExistsCase{"InvalidName", {Invalid, ERROR_INVALID_NAME}, false, false},
        ExistsCase{"BadPathname", {Invalid, ERROR_BAD_PATHNAME}, false, false},
        ExistsCase{"AccessDeniedCountsAsExisting", {Invalid, ERROR_ACCESS_DENIED}, false, true},
        ExistsCase{
            "SharingViolationCountsAsExisting", {Invalid, ERROR_SHARING_VIOLATION}, false, true},
        ExistsCase{"Directory", {Dir}, false, true},
        ExistsCase{"File", {FILE_ATTRIBUTE_ARCHIVE}, false, false},
        ExistsCase{"LinkToDirectory", {Link | Dir}, true, true},
        ExistsCase{"DanglingLink", {Link | Dir}, false, false},
        ExistsCase{"LinkToFile", {Link | FILE_ATTRIBUTE_ARCHIVE}, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

class GodModeFolderTest : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_EQ(system.keysOpen, 0); }

    // Runs a command that must fail with an I/O error and returns the error's code.
    template <typename Command> DWORD InOutErrorOf(Command command) {
        try {
            command();
        } catch (const winlib::EInOutError& e) {
            return e.ErrorCode();
        }
        ADD_FAILURE() << "no I/O error raised";
        return ERROR_SUCCESS;
    }

    FakeSystem system;
};

TEST_F(GodModeFolderTest, CreateOnDesktopCreatesWhereTheRegistryPointsOnTheSecondRead) {
    // The desktop moves between the test and the creation: the folder follows it.
    system.values[L"Desktop"] = {FakeSystem::Text(L"C:\\Old"), FakeSystem::Text(L"C:\\New")};
    CreateOnDesktop(system);
    EXPECT_EQ(system.trace,
              (std::vector<std::wstring>{
                  L"OpenKey", L"QueryValueSize Desktop", L"ReadValue Desktop", L"CloseKey",
                  L"ReadAttributes C:\\Old\\" + Name, L"OpenKey", L"QueryValueSize Desktop",
                  L"ReadValue Desktop", L"CloseKey", L"MakeDirectory C:\\New\\" + Name}));
    EXPECT_TRUE(system.launches.empty());
}

TEST_F(GodModeFolderTest, CreateOnDesktopTwiceCreatesOnce) {
    system.SetValue(L"Desktop", FakeSystem::Text(L"C:\\Desk"));
    CreateOnDesktop(system);
    system.trace.clear();
    CreateOnDesktop(system);
    EXPECT_EQ(system.trace.back(), L"ReadAttributes C:\\Desk\\" + Name);
    EXPECT_EQ(system.keyOpenings, 3) << "an existing folder needs one read, not two";
}

TEST_F(GodModeFolderTest, EmptyOrOddLocationsAreUsedAsTheyStand) {
    for (auto [value, path] :
         {std::pair<std::wstring, std::wstring>{L"", L"\\" + Name}, {L"D:\\", L"D:\\\\" + Name}}) {
        system = FakeSystem();
        system.SetValue(L"Desktop", FakeSystem::Text(value));
        CreateOnDesktop(system);
        EXPECT_EQ(system.trace.back(), L"MakeDirectory " + path);
    }
}

TEST_F(GodModeFolderTest, KeyMissingCreatesAtTheRootOfTheCurrentDrive) {
    system.openKeyResult = ERROR_FILE_NOT_FOUND;
    CreateOnDesktop(system);
    EXPECT_EQ(system.trace.back(), L"MakeDirectory \\" + Name);
}

TEST_F(GodModeFolderTest, FailedCreationRaisesTheSystemErrorCode) {
    system.SetValue(L"Desktop", FakeSystem::Text(L"C:\\Desk"));
    for (DWORD code : {ERROR_ALREADY_EXISTS, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED}) {
        system.makeDirectoryResult = code;
        EXPECT_EQ(InOutErrorOf([&] { CreateOnDesktop(system); }), code);
    }
}

TEST_F(GodModeFolderTest, FolderMadeMeanwhileByAnotherCopyIsNoError) {
    system.SetValue(L"Desktop", FakeSystem::Text(L"C:\\Desk"));
    system.SetValue(L"Templates", FakeSystem::Text(L"C:\\T"));
    system.anotherCopyCreatesItFirst = true;
    CreateOnDesktop(system);
    EXPECT_EQ(system.trace.back(), L"ReadAttributes C:\\Desk\\" + Name) << "looked again";
    OpenDirectly(system, Owner);
    EXPECT_EQ(system.launches.size(), 1u);
}

TEST_F(GodModeFolderTest, OpenDirectlyCreatesThenReadsAThirdTimeAndStartsExplorer) {
    system.values[L"Templates"] = {FakeSystem::Text(L"C:\\T1"), FakeSystem::Text(L"C:\\T2"),
                                   FakeSystem::Text(L"C:\\My Templates")};
    OpenDirectly(system, Owner);
    EXPECT_EQ(system.keyOpenings, 3);
    ASSERT_EQ(system.launches.size(), 1u);
    const FakeSystem::Launch& launch = system.launches[0];
    EXPECT_EQ(launch.owner, Owner);
    EXPECT_EQ(launch.verb, L"open");
    EXPECT_EQ(launch.file, L"C:\\Windows\\explorer.exe");
    EXPECT_EQ(launch.parameters, L"C:\\My Templates\\" + Name) << "one unquoted parameter";
    EXPECT_EQ(launch.showCommand, SW_SHOWNORMAL);
    EXPECT_EQ(system.trace[system.trace.size() - 2], L"CloseKey");
    EXPECT_TRUE(system.files.count(L"C:\\T2\\" + Name));
}

TEST_F(GodModeFolderTest, OpenDirectlyOnAnExistingFolderOnlyStartsExplorer) {
    system.SetValue(L"Templates", FakeSystem::Text(L"C:\\T"));
    system.SetDirectory(L"C:\\T\\" + Name);
    OpenDirectly(system, Owner);
    for (const std::wstring& call : system.trace) {
        EXPECT_NE(call.rfind(L"MakeDirectory", 0), 0u) << "created something";
    }
    EXPECT_EQ(system.launches.size(), 1u);
}

TEST_F(GodModeFolderTest, OpenDirectlyStartsExplorerWhenTheFolderCannotBeExamined) {
    system.SetValue(L"Templates", FakeSystem::Text(L"C:\\T"));
    system.files[L"C:\\T\\" + Name] = {INVALID_FILE_ATTRIBUTES, ERROR_ACCESS_DENIED};
    OpenDirectly(system, Owner);
    EXPECT_EQ(system.launches.size(), 1u);
}

TEST_F(GodModeFolderTest, OpenDirectlyStartsNothingWhenItFails) {
    system.SetValue(L"Templates", FakeSystem::Text(L"C:\\T"));
    system.makeDirectoryResult = ERROR_ALREADY_EXISTS;
    EXPECT_EQ(InOutErrorOf([&] { OpenDirectly(system, Owner); }), ERROR_ALREADY_EXISTS);

    system = FakeSystem();
    system.SetValue(L"Templates", FakeSystem::Bytes(REG_DWORD, std::vector<std::byte>(4)));
    EXPECT_THROW(OpenDirectly(system, Owner), winlib::ERegistryException);
    EXPECT_TRUE(system.launches.empty());
}

TEST_F(GodModeFolderTest, ExplorerIsNamedByItsFullPathWhateverTheCurrentFolderHolds) {
    struct Case {
        std::wstring windowsDirectory;
        std::wstring currentDirectory;
    };
    const Case cases[] = {
        {L"C:\\Windows", L"C:\\Users\\Li Wei\\Downloads"},
        {L"D:\\WINNT", L"D:\\WINNT\\System32"},
        {L"C:\\Windows", L"\\\\server\\share\\tools"},
        {L"E:\\Win dows", L"C:\\T"}, // the templates folder itself
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.currentDirectory.begin(), c.currentDirectory.end()));
        system = FakeSystem();
        system.SetValue(L"Templates", FakeSystem::Text(L"C:\\T"));
        system.windowsDirectory = c.windowsDirectory;
        system.currentDirectory = c.currentDirectory;
        // A program of the same name planted where a bare name would find it first.
        system.files[c.currentDirectory + L"\\explorer.exe"] = {FILE_ATTRIBUTE_NORMAL};
        OpenDirectly(system, Owner);
        ASSERT_EQ(system.launches.size(), 1u);
        EXPECT_EQ(system.launches[0].file, c.windowsDirectory + L"\\explorer.exe");
        EXPECT_EQ(system.launches[0].ran, c.windowsDirectory + L"\\explorer.exe");
    }
}

TEST_F(GodModeFolderTest, WithoutAWindowsDirectoryNothingIsStarted) {
    system.SetValue(L"Templates", FakeSystem::Text(L"C:\\T"));
    system.windowsDirectory.clear();
    OpenDirectly(system, Owner);
    EXPECT_TRUE(system.launches.empty()) << "a launch that cannot be made fails silently";
    EXPECT_TRUE(system.files.count(L"C:\\T\\" + Name)) << "the folder is still made";
}

} // namespace
