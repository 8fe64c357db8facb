#include "winlib/Application.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "winlib/Exceptions.h"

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

} // namespace
