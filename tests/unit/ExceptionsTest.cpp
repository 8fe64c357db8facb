#include "winlib/Exceptions.h"

#include <gtest/gtest.h>

namespace {

TEST(EInOutErrorTest, NamesTheCommonCodesAndNumbersTheRest) {
    const std::pair<DWORD, std::wstring> cases[] = {
        {2, L"The specified file was not found"},
        {3, L"The specified path was not found"},
        {4, L"Too many open files"},
        {5, L"File access denied"},
        {183, L"I/O error 183"},
        {1, L"I/O error 1"},
        {0, L"I/O error 0"},
        {10, L"I/O error 10"},
        {206, L"I/O error 206"},
        {0xFFFFFFFF, L"I/O error 4294967295"},
    };
    for (const auto& [code, text] : cases) {
        winlib::EInOutError error(code);
        EXPECT_EQ(error.Message(), text);
        EXPECT_EQ(error.ErrorCode(), code);
    }
}

} // namespace
