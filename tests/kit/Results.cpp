#include "Runner.h"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "support/Utf.h"

namespace runner {
namespace {

constexpr char MarkHeading[] =
    "# Tavrimo test kit: this folder holds the results of its runner, which wrote each file and\r\n"
    "# folder listed below. The next run into this folder removes those, and nothing else; it\r\n"
    "# leaves a folder that holds anything more alone, and writes into a new one beneath it.\r\n";

// The entries of a folder's mark: paths relative to the folder, a folder's ending in '\'.
std::optional<std::set<std::wstring>> MarkOf(const fs::path& folder) {
    std::ifstream in(folder / ResultsFolder::Mark, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::set<std::wstring> entries;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!line.empty() && line[0] != '#') {
            entries.insert(fs::path(Utf16(line)).lexically_normal().wstring());
        }
    }
    return entries;
}

// A symbolic link or junction, which the runner never makes; or what cannot be told.
bool IsLink(const fs::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Whether everything in the folder is on its mark's list: then it is the runner's own, and all
// of it. Each entry is checked before the iterator goes into it.
bool HoldsOnly(const fs::path& folder, const std::set<std::wstring>& listed) {
    std::error_code error;
    fs::recursive_directory_iterator item(folder, error);
    for (; !error && item != fs::recursive_directory_iterator(); item.increment(error)) {
        const fs::path relative = item->path().lexically_relative(folder);
        if (relative == ResultsFolder::Mark) {
            continue;
        }
        if (IsLink(item->path())) {
            return false;
        }
        const bool isFolder = item->is_directory(error);
        if (listed.count(relative.wstring() + (isFolder ? L"\\" : L"")) == 0) {
            return false;
        }
    }
    return !error;
}

// Removes what the list names, files first and the deepest folders first; a folder that is not
// empty stays.
void Clear(const fs::path& folder, const std::set<std::wstring>& listed) {
    for (auto entry = listed.rbegin(); entry != listed.rend(); ++entry) {
        if (entry->back() != L'\\') {
            std::error_code ignored;
            fs::remove(folder / *entry, ignored);
        }
    }
    for (auto entry = listed.rbegin(); entry != listed.rend(); ++entry) {
        if (entry->back() == L'\\') {
            RemoveDirectoryW((folder / entry->substr(0, entry->size() - 1)).c_str());
        }
    }
}

bool IsEmptyFolder(const fs::path& folder) {
    std::error_code error;
    return !IsLink(folder) && fs::is_directory(folder, error) && fs::is_empty(folder, error) &&
           !error;
}

void WriteMark(const fs::path& folder) {
    std::ofstream mark(folder / ResultsFolder::Mark, std::ios::binary | std::ios::trunc);
    mark << MarkHeading;
    if (!mark.flush()) {
        throw std::runtime_error("cannot write " + Utf8((folder / ResultsFolder::Mark).wstring()));
    }
}

} // namespace

ResultsFolder ResultsFolder::Take(const fs::path& asked) {
    for (int n = 0; n < 100; ++n) {
        const fs::path candidate =
            n == 0 ? asked
                   : asked / (std::wstring(OwnFolder) + (n == 1 ? L"" : L" " + std::to_wstring(n)));
        std::error_code error;
        if (!fs::exists(candidate, error) && !error) {
            fs::create_directories(candidate);
            WriteMark(candidate);
            return ResultsFolder(candidate, n == 0);
        }
        if (IsEmptyFolder(candidate)) {
            WriteMark(candidate);
            return ResultsFolder(candidate, n == 0);
        }
        const auto listed = MarkOf(candidate);
        if (listed && HoldsOnly(candidate, *listed)) {
            Clear(candidate, *listed);
            WriteMark(candidate);
            return ResultsFolder(candidate, n == 0);
        }
    }
    throw std::runtime_error("no folder of the runner's own for the results in " +
                             Utf8(asked.wstring()));
}

void ResultsFolder::List(const std::wstring& entry) {
    if (!listed_.insert(entry).second) {
        return;
    }
    std::ofstream mark(path_ / Mark, std::ios::binary | std::ios::app);
    mark << Utf8(entry) << "\r\n";
    if (!mark.flush()) {
        throw std::runtime_error("cannot write " + Utf8((path_ / Mark).wstring()));
    }
}

fs::path ResultsFolder::Reserve(const fs::path& relative) {
    // Its folders first, each on the list before it is made.
    fs::path folder;
    for (const fs::path& part : relative.parent_path()) {
        folder /= part;
        List(folder.wstring() + L"\\");
        fs::create_directory(path_ / folder);
    }
    List(relative.lexically_normal().wstring());
    return path_ / relative;
}

void ResultsFolder::Write(const fs::path& relative, const std::string& contents) {
    const fs::path file = Reserve(relative);
    // Written beside it and then put in its place, so that a run ended at any moment leaves the
    // file whole, as this write or the one before left it.
    const fs::path written = Reserve(relative.wstring() + L".partial");
    {
        std::ofstream out(written, std::ios::binary | std::ios::trunc);
        out << contents;
        if (!out.flush()) {
            throw std::runtime_error("cannot write " + Utf8(written.wstring()));
        }
    }
    // Microsoft Learn, "MoveFileExW": MOVEFILE_REPLACE_EXISTING replaces the file in one step;
    // MOVEFILE_WRITE_THROUGH returns once the move is on the disk.
    if (!MoveFileExW(written.c_str(), file.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        throw std::runtime_error("cannot write " + Utf8(file.wstring()) + ": error " +
                                 std::to_string(GetLastError()));
    }
}

} // namespace runner
