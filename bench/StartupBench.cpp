// Starts programs in turn and measures each start: the time from CreateProcess until the
// program's window is visible and answers a message, and the process's peak memory by then.
//
//   startup_bench RUNS [NAME=]PROGRAM.exe [[NAME=]PROGRAM.exe ...]
//
// Prints one line per program, under its name (its file's name where none is given), with the
// median and the spread of its runs; then the ratio of each program's median start-up to that of
// each program named after it, measured in the same runs.
#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "winlib/UniqueHandle.h"

namespace {

struct Sample {
    double milliseconds = 0;
    double peakWorkingSetKiB = 0;
    double peakPrivateKiB = 0;
};

struct WindowSearch {
    DWORD processId;
    HWND found;
};

BOOL CALLBACK FindVisibleWindow(HWND window, LPARAM lParam) {
    auto* search = reinterpret_cast<WindowSearch*>(lParam);
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    if (processId == search->processId && IsWindowVisible(window)) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

double Now() {
    static const double ticksPerMillisecond = [] {
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        return static_cast<double>(frequency.QuadPart) / 1000.0;
    }();
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) / ticksPerMillisecond;
}

bool Measure(const std::wstring& program, Sample& sample) {
    std::wstring commandLine = L"\"" + program + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started{};
    const double start = Now();
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &started)) {
        std::fwprintf(stderr, L"cannot start %ls: error %lu\n", program.c_str(), GetLastError());
        return false;
    }
    const winlib::UniqueFile process(started.hProcess);
    const winlib::UniqueFile thread(started.hThread);

    WindowSearch search{started.dwProcessId, nullptr};
    DWORD_PTR ignored = 0;
    const double deadline = start + 30000;
    while (true) {
        if (Now() > deadline || WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0) {
            std::fwprintf(stderr, L"%ls showed no window\n", program.c_str());
            TerminateProcess(process.get(), 1);
            return false;
        }
        search.found = nullptr;
        EnumWindows(FindVisibleWindow, reinterpret_cast<LPARAM>(&search));
        if (search.found != nullptr &&
            SendMessageTimeoutW(search.found, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored)) {
            break;
        }
        Sleep(1);
    }
    sample.milliseconds = Now() - start;

    PROCESS_MEMORY_COUNTERS_EX memory{};
    memory.cb = sizeof(memory);
    if (!GetProcessMemoryInfo(process.get(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory),
                              sizeof(memory))) {
        std::fwprintf(stderr, L"cannot read the memory of %ls: error %lu\n", program.c_str(),
                      GetLastError());
        TerminateProcess(process.get(), 1);
        return false;
    }
    sample.peakWorkingSetKiB = static_cast<double>(memory.PeakWorkingSetSize) / 1024.0;
    sample.peakPrivateKiB = static_cast<double>(memory.PeakPagefileUsage) / 1024.0;

    PostMessageW(search.found, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(process.get(), 10000) != WAIT_OBJECT_0) {
        TerminateProcess(process.get(), 1);
    }
    return true;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

struct Summary {
    double milliseconds;
    double fastest;
    double slowest;
    double peakWorkingSetKiB;
    double peakPrivateKiB;
};

Summary Summarise(const std::vector<Sample>& samples) {
    std::vector<double> times;
    std::vector<double> workingSets;
    std::vector<double> privates;
    for (const Sample& sample : samples) {
        times.push_back(sample.milliseconds);
        workingSets.push_back(sample.peakWorkingSetKiB);
        privates.push_back(sample.peakPrivateKiB);
    }
    return {Median(times), *std::min_element(times.begin(), times.end()),
            *std::max_element(times.begin(), times.end()), Median(workingSets), Median(privates)};
}

std::wstring FileName(const std::wstring& path) {
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// A program to measure, and the name it is shown under.
struct Program {
    std::wstring name;
    std::wstring path;
};

Program ProgramOf(const std::wstring& argument) {
    const std::size_t equals = argument.find(L'=');
    if (equals == std::wstring::npos) {
        return {FileName(argument), argument};
    }
    return {argument.substr(0, equals), argument.substr(equals + 1)};
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        std::fwprintf(stderr, L"usage: startup_bench RUNS [NAME=]PROGRAM.exe [...]\n");
        return 2;
    }
    const int runs = std::max(1, _wtoi(argv[1]));
    std::vector<Program> programs;
    for (int i = 2; i < argc; ++i) {
        programs.push_back(ProgramOf(argv[i]));
    }

    // One start of each first, not counted: it loads the programs and Wine's DLLs into the cache.
    std::vector<std::vector<Sample>> samples(programs.size());
    for (const Program& program : programs) {
        Sample warmUp;
        if (!Measure(program.path, warmUp)) {
            return 1;
        }
    }
    // Alternate, so that whatever else the machine does weighs on every program alike.
    for (int run = 0; run < runs; ++run) {
        for (std::size_t p = 0; p < programs.size(); ++p) {
            Sample sample;
            if (!Measure(programs[p].path, sample)) {
                return 1;
            }
            samples[p].push_back(sample);
        }
    }

    std::vector<Summary> summaries;
    for (const std::vector<Sample>& each : samples) {
        summaries.push_back(Summarise(each));
    }
    std::wprintf(L"%-24ls %10ls %17ls %16ls %16ls\n", L"program", L"start-up", L"(fastest-slowest)",
                 L"peak working set", L"peak private");
    for (std::size_t p = 0; p < programs.size(); ++p) {
        const Summary& s = summaries[p];
        std::wprintf(L"%-24ls %7.1f ms %7.1f-%6.1f ms %13.0f KiB %12.0f KiB\n",
                     programs[p].name.c_str(), s.milliseconds, s.fastest, s.slowest,
                     s.peakWorkingSetKiB, s.peakPrivateKiB);
    }
    std::wprintf(L"\nstart-up, against\n");
    for (std::size_t p = 0; p + 1 < programs.size(); ++p) {
        std::wprintf(L"  %-22ls", programs[p].name.c_str());
        for (std::size_t q = p + 1; q < programs.size(); ++q) {
            std::wprintf(L"  %ls %.3f", programs[q].name.c_str(),
                         summaries[p].milliseconds / summaries[q].milliseconds);
        }
        std::wprintf(L"\n");
    }
    return 0;
}
