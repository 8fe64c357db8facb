// Every kind of value the Shell Folders key can hold for the two names the program reads: each
// ends in a location or in one of the two registry errors, with the key closed again.
#include <gtest/gtest.h>

#include <cstring>
#include <variant>

#include "FakeSystem.h"
#include "godmode/ShellFolders.h"
#include "winlib/Exceptions.h"

namespace {

// Value types REG_NONE through REG_QWORD, and some no Windows version defines.
constexpr DWORD Types[] = {REG_NONE,
                           REG_SZ,
                           REG_EXPAND_SZ,
                           REG_BINARY,
                           REG_DWORD,
                           REG_DWORD_BIG_ENDIAN,
                           REG_LINK,
                           REG_MULTI_SZ,
                           REG_RESOURCE_LIST,
                           REG_FULL_RESOURCE_DESCRIPTOR,
                           REG_RESOURCE_REQUIREMENTS_LIST,
                           REG_QWORD,
                           12,
                           0x7FFFFFFF,
                           0xFFFFFFFF};

// Sizes in bytes, odd and even, around MAX_PATH and the 64 KiB mark.
constexpr DWORD Sizes[] = {0,   1,    2,     3,     4,     5,     519,   520,   521,
                           522, 4096, 65533, 65534, 65535, 65536, 65537, 65538, 200001};

enum class Nul { None, First, Middle, Last };
constexpr Nul Nuls[] = {Nul::None, Nul::First, Nul::Middle, Nul::Last};

// How many bytes the value grows or shrinks by between the size query and the read.
constexpr long SizeChanges[] = {-4096, -64, -2, -1, +1, +2, +64, +4096};

struct SweepCase {
    const wchar_t* name;
    DWORD type;
    DWORD size;
    Nul nul;
    DWORD reported; // the size the first query gives
};

// Every combination of name, type, size and NUL; a value that changes size between the two
// queries is swept once per name, type and size, as text with no NUL.
std::vector<SweepCase> SweepCases() {
    std::vector<SweepCase> cases;
    for (const wchar_t* name : {L"Desktop", L"Templates"}) {
        for (DWORD type : Types) {
            for (DWORD size : Sizes) {
                for (Nul nul : Nuls) {
                    cases.push_back({name, type, size, nul, size});
                }
                for (long change : SizeChanges) {
                    if (static_cast<long>(size) - change >= 0) {
                        cases.push_back({name, type, size, Nul::None,
                                         static_cast<DWORD>(static_cast<long>(size) - change)});
                    }
                }
            }
        }
    }
    return cases;
}

struct Location {
    std::wstring text;
    bool operator==(const Location&) const = default;
};
struct RegistryError {
    std::wstring message;
    bool operator==(const RegistryError&) const = default;
};
using Outcome = std::variant<Location, RegistryError>;

// Text of the given size in bytes: path-like UTF-16 units, with a NUL where asked, and a stray
// odd byte at the end of an odd size.
std::vector<std::byte> Data(DWORD size, Nul nul) {
    std::vector<wchar_t> units(size / sizeof(wchar_t));
    for (std::size_t i = 0; i < units.size(); ++i) {
        units[i] = (i % 7 == 3)   ? L'\\'
                   : (i % 5 == 0) ? L'\u4E0A'
                                  : static_cast<wchar_t>(L'a' + i % 26);
    }
    if (!units.empty()) {
        switch (nul) {
        case Nul::None:
            break;
        case Nul::First:
            units.front() = L'\0';
            break;
        case Nul::Middle:
            units[units.size() / 2] = L'\0';
            break;
        case Nul::Last:
            units.back() = L'\0';
            break;
        }
    }
    std::vector<std::byte> data(size, std::byte{'Z'});
    std::memcpy(data.data(), units.data(), units.size() * sizeof(wchar_t));
    return data;
}

// What reading the value must give: nothing for no data; a read error when the data outgrew
// the buffer made for the size first reported; a type error for anything but text; otherwise
// the whole UTF-16 units up to the first NUL.
Outcome Expected(const std::wstring& name, DWORD type, const std::vector<std::byte>& data,
                 DWORD reported) {
    if (reported == 0) {
        return Location{};
    }
    const std::size_t buffer = (reported + 1) / 2 * 2;
    if (data.size() > buffer) {
        return RegistryError{L"Failed to get data for '" + name + L"'"};
    }
    if (type != REG_SZ && type != REG_EXPAND_SZ) {
        return RegistryError{L"Invalid data type for '" + name + L"'"};
    }
    std::wstring text(data.size() / sizeof(wchar_t), L'\0');
    std::memcpy(text.data(), data.data(), text.size() * sizeof(wchar_t));
    return Location{text.substr(0, text.find(L'\0'))};
}

Outcome Read(FakeSystem& system, const std::wstring& name) {
    try {
        return Location{name == L"Desktop" ? godmode::GetDesktopFolder(system)
                                           : godmode::GetTemplatesFolder(system)};
    } catch (const winlib::ERegistryException& e) {
        return RegistryError{e.Message()};
    }
}

std::string Describe(const Outcome& outcome) {
    std::wstring text = std::holds_alternative<Location>(outcome)
                            ? L"location of " +
                                  std::to_wstring(std::get<Location>(outcome).text.size()) +
                                  L" characters"
                            : L"error \"" + std::get<RegistryError>(outcome).message + L"\"";
    return std::string(text.begin(), text.end());
}

TEST(RegistrySweepTest, EveryValueEndsInALocationOrARegistryError) {
    int failures = 0;
    for (const SweepCase& c : SweepCases()) {
        const std::vector<std::byte> data = Data(c.size, c.nul);
        FakeSystem system;
        system.SetValue(c.name, FakeSystem::Bytes(c.type, data));
        if (c.reported != c.size) {
            system.sizeBeforeRead = c.reported;
        }
        const Outcome expected = Expected(c.name, c.type, data, c.reported);
        const Outcome actual = Read(system, c.name);
        if ((actual != expected || system.keysOpen != 0) && ++failures <= 20) {
            const std::wstring name = c.name;
            ADD_FAILURE() << std::string(name.begin(), name.end()) << ", type " << c.type << ", "
                          << c.size << " bytes, NUL " << static_cast<int>(c.nul)
                          << ", size first reported " << c.reported << ": expected "
                          << Describe(expected) << ", got " << Describe(actual) << ", "
                          << system.keysOpen << " keys left open";
        }
    }
    EXPECT_EQ(failures, 0);
}

} // namespace
