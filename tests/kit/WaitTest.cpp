// The test bed's time factor, which every wait of the tests and of the runner is multiplied by:
// read under the name the test bed gives it (TAVRIMO_TIME_SCALE), so that an emulated or busy
// machine's longer waits are really taken.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "support/Wait.h"

namespace {

// Sets an environment variable of this process for the test's length, then puts it back.
class ScopedVariable {
public:
    ScopedVariable(const wchar_t* name, const wchar_t* value) : name_(name) {
        wchar_t before[64];
        const DWORD length = GetEnvironmentVariableW(name, before, 64);
        had_ = length > 0 && length < 64;
        if (had_) {
            before_ = before;
        }
        SetEnvironmentVariableW(name, value);
    }
    ~ScopedVariable() { SetEnvironmentVariableW(name_, had_ ? before_.c_str() : nullptr); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const wchar_t* name_;
    bool had_ = false;
    std::wstring before_;
};

TEST(TimeScaleTest, EveryWaitIsScaledByTheFactorTheTestBedGives) {
    const ScopedVariable factor(L"TAVRIMO_TIME_SCALE", L"7");
    EXPECT_EQ(TimeScale(), 7u);
    EXPECT_EQ(Scaled(1000), 7000u);
    EXPECT_EQ(Scaled(INFINITE), INFINITE) << "an endless wait stays endless";
    // A wait for what never comes lasts its time scaled, never less.
    const ULONGLONG start = GetTickCount64();
    EXPECT_FALSE(WaitUntil([] { return false; }, 30, 10));
    EXPECT_GE(GetTickCount64() - start, 7u * 30u);
}

TEST(TimeScaleTest, WithoutAFactorWaitsAreThoseOfThisMachine) {
    const ScopedVariable none(L"TAVRIMO_TIME_SCALE", nullptr);
    EXPECT_EQ(TimeScale(), 1u);
    EXPECT_EQ(Scaled(1000), 1000u);
}

} // namespace
