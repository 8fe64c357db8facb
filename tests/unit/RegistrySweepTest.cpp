// Every kind of value the Shell Folders key can hold for the two names the program reads: each
// ends in a location or in one of the two registry errors, with the key closed again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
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

// How many bytes the size query reports, against what the read then finds.
constexpr long SizeChanges[] = {0, -1, -2, -64, +1, +2, +4096};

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
    for (const std::wstring name : {L"Desktop", L"Templates"}) {
        for (DWORD type : Types) {
            for (DWORD size : Sizes) {
                for (Nul nul : Nuls) {
                    const std::vector<std::byte> data = Data(size, nul);
                    for (long change : SizeChanges) {
                        const long reported = static_cast<long>(size) + change;
                        if (reported < 0 || (change != 0 && nul != Nul::None)) {
                            continue; // sizes that change are swept once per size and type
                        }
                        FakeSystem system;
                        system.SetValue(name, FakeSystem::Bytes(type, data));
                        if (change != 0) {
                            system.sizeBeforeRead = static_cast<DWORD>(reported);
                        }
                        const Outcome expected =
                            Expected(name, type, data, static_cast<DWORD>(reported));
                        const Outcome actual = Read(system, name);
                        if ((actual != expected || system.keysOpen != 0) && ++failures <= 20) {
                            std::ostringstream where;
                            where << "type " << type << ", " << size << " bytes, NUL "
                                  << static_cast<int>(nul) << ", size first reported " << reported;
                            ADD_FAILURE()
                                << std::string(name.begin(), name.end()) << ", " << where.str()
                                << ": expected " << Describe(expected) << ", got "
                                << Describe(actual) << ", " << system.keysOpen << " keys left open";
                        }
                    }
                }
            }
        }
    }
    EXPECT_EQ(failures, 0);
}

} // namespace
