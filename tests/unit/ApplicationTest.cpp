#include "winlib/Application.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <stdexcept>

#include "winlib/Exceptions.h"

namespace {

// While set, every allocation through operator new in this program fails.
bool refuseAllocations = false;
int refusedAllocations = 0;

} // namespace

void* operator new(std::size_t size) {
    if (refuseAllocations) {
        ++refusedAllocations;
        throw std::bad_alloc();
    }
    if (void* block = std::malloc(size == 0 ? 1 : size)) {
        return block;
    }
    throw std::bad_alloc();
}
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}

namespace {

using winlib::InnermostMessage;
using winlib::WithFullStop;

TEST(ErrorDisplayTest, AddsAFullStopOnlyAfterCharactersAboveIt) {
    const std::pair<std::wstring, std::wstring> cases[] = {
        {L"I/O error 183", L"I/O error 183."},
        {L"File access denied", L"File access denied."},
        {L"Already stopped.", L"Already stopped."},
        {L"Invalid data type for 'Desktop'", L"Invalid data type for 'Desktop'"},
        {L"Odd-", L"Odd-"}, // '-' is below '.'
        {L"\u9519\u8BEF", L"\u9519\u8BEF."},
        {L"", L""},
    };
    for (const auto& [text, shown] : cases) {
        EXPECT_EQ(WithFullStop(text), shown);
    }
}

TEST(ErrorDisplayTest, ShowsTheInnermostError) {
    std::exception_ptr chain;
    try {
        try {
            throw winlib::EInOutError(ERROR_ACCESS_DENIED);
        } catch (...) {
            std::throw_with_nested(winlib::Exception(L"Could not create the folder"));
        }
    } catch (...) {
        chain = std::current_exception();
    }
    EXPECT_EQ(InnermostMessage(chain), L"File access denied");
    EXPECT_EQ(InnermostMessage(std::make_exception_ptr(winlib::ERegistryException(L"R"))), L"R");
    EXPECT_EQ(InnermostMessage(std::make_exception_ptr(std::runtime_error("plain"))), L"plain");
}

// The box reads right to left where the user interface's language does, whatever the user's
// formats (the Region Format setting), which Windows lets differ: an English Windows with Arabic
// formats, common in the Middle East, reads left to right. Each case's formats read the other
// way, so that a box that followed them would fail it.
TEST(ErrorDisplayTest, ReadsRightToLeftByTheUserInterfacesLanguageNotTheFormats) {
    struct Case {
        const char* name;
        LANGID userInterface;
        LANGID formats;
        bool rightToLeft;
    };
    const Case cases[] = {
        {"English, Arabic formats", MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
         MAKELANGID(LANG_ARABIC, SUBLANG_ARABIC_SAUDI_ARABIA), false},
        {"Chinese, Hebrew formats", MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED),
         MAKELANGID(LANG_HEBREW, SUBLANG_HEBREW_ISRAEL), false},
        {"English, Persian formats", MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
         MAKELANGID(LANG_PERSIAN, SUBLANG_PERSIAN_IRAN), false},
        {"Arabic, US formats", MAKELANGID(LANG_ARABIC, SUBLANG_ARABIC_SAUDI_ARABIA),
         MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), true},
        {"Hebrew, Chinese formats", MAKELANGID(LANG_HEBREW, SUBLANG_HEBREW_ISRAEL),
         MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED), true},
        {"Persian, US formats", MAKELANGID(LANG_PERSIAN, SUBLANG_PERSIAN_IRAN),
         MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), true},
    };
    const auto readsRightToLeft = [](LANGID language) {
        return (winlib::ErrorBoxFlags(language) & MB_RTLREADING) != 0;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(winlib::ErrorBoxFlags(c.userInterface) & ~UINT{MB_RTLREADING},
                  UINT{MB_OK | MB_ICONERROR});
        EXPECT_EQ(readsRightToLeft(c.userInterface), c.rightToLeft);
        EXPECT_NE(readsRightToLeft(c.formats), c.rightToLeft) << "the case shows nothing";
    }
}

TEST(ErrorDisplayTest, RunningOutOfMemoryForTheTextEndsNothing) {
    // Longer than any string keeps in place: copying the message must allocate.
    const auto error = std::make_exception_ptr(winlib::Exception(std::wstring(300, L'x')));
    refusedAllocations = 0;
    refuseAllocations = true;
    winlib::Application.HandleException(error); // returns, with nothing it could show
    refuseAllocations = false;
    EXPECT_GT(refusedAllocations, 0) << "no allocation was tried: the case did not happen";
}

} // namespace
