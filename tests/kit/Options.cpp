#include "Runner.h"

#include <algorithm>
#include <stdexcept>

#include "support/Utf.h"

namespace runner {

Options ParseOptions(const std::vector<std::wstring>& arguments, const fs::path& kit) {
    Options options;
    options.results = kit / L"results";
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::wstring& option = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        if (option == L"--sandbox") {
            options.sandbox = true;
        } else if (option == L"--list") {
            options.list = true;
        } else if (option == L"--disposable") {
            options.disposable = true;
        } else if (option == L"--no-pause") {
            options.pause = false;
        } else if (option == L"--results" && hasValue) {
            options.results = fs::absolute(arguments[++i]);
        } else if (option == L"--time-scale" && hasValue) {
            options.timeScale = std::max(1, _wtoi(arguments[++i].c_str()));
        } else if (option == L"--filter" && hasValue) {
            options.filter = Utf8(arguments[++i]);
        } else {
            throw std::runtime_error(
                "usage: run_tests [--disposable] [--results FOLDER] [--time-scale N] "
                "[--filter PATTERNS] [--list] [--no-pause], or run_tests --sandbox");
        }
    }
    return options;
}

} // namespace runner
