#include "winlib/AccessibleNames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Unit1.h"
#include "winlib/UniqueHandle.h"

namespace {

// Records the annotation calls instead of making them.
class RecordedAnnotations final : public winlib::NameAnnotations {
public:
    struct Call {
        const char* what;
        HWND window;
        std::wstring name;
        bool operator==(const Call&) const = default;
    };
    std::vector<Call> calls;
    HRESULT result = S_OK;

    HRESULT SetName(HWND window, const wchar_t* name) noexcept override {
        calls.push_back({"set", window, name});
        return result;
    }
    void ClearName(HWND window) noexcept override { calls.push_back({"clear", window, L""}); }
};

winlib::UniqueWindow AWindow() {
    return winlib::UniqueWindow(CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr,
                                                nullptr, nullptr, nullptr));
}

// The name is set once, when an assistive program first asks for the window's accessible object,
// not before, and taken off as the window goes; a name the service refused is asked again.
TEST(AccessibleNameTest, IsGivenWhenFirstAskedForAndTakenOffAsTheWindowGoes) {
    for (const HRESULT result : {S_OK, E_FAIL}) {
        SCOPED_TRACE(result);
        RecordedAnnotations annotations;
        annotations.result = result;
        winlib::UniqueWindow window = AWindow();
        ASSERT_TRUE(window);
        const HWND handle = window.get();
        winlib::NameWhenAsked(handle, L"\u8BF4\u660E", annotations);
        EXPECT_TRUE(annotations.calls.empty()) << "named before anyone asked";
        SendMessageW(handle, WM_GETOBJECT, 0, static_cast<LPARAM>(OBJID_CLIENT));
        SendMessageW(handle, WM_GETOBJECT, 0, static_cast<LPARAM>(OBJID_CLIENT));
        window.reset();
        using Call = RecordedAnnotations::Call;
        const std::vector<Call> expected =
            result == S_OK
                ? std::vector<Call>{{"set", handle, L"\u8BF4\u660E"}, {"clear", handle, L""}}
                : std::vector<Call>{{"set", handle, L"\u8BF4\u660E"},
                                    {"set", handle, L"\u8BF4\u660E"}};
        EXPECT_EQ(annotations.calls, expected);
    }
}

TEST(AccessibleNameTest, TheMemosNameIsInTheUserInterfacesLanguage) {
    const std::pair<LANGID, std::wstring> cases[] = {
        {MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED), L"\u8BF4\u660E"},
        {MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SINGAPORE), L"\u8BF4\u660E"},
        {MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_TRADITIONAL), L"\u8AAA\u660E"},
        {MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_HONGKONG), L"\u8AAA\u660E"},
        {MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), L"Explanation"},
        {MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT), L"Explanation"},
    };
    for (const auto& [language, name] : cases) {
        EXPECT_EQ(MemoName(language), name) << std::hex << language;
    }
}

} // namespace
