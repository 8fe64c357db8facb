#pragma once

#include "godmode/Win32System.h"
#include "winlib/Forms.h"

// The main window: a short explanation of God Mode and four buttons.
class TForm1 : public winlib::TForm {
public:
    explicit TForm1(winlib::FormOwner& owner);

    winlib::TButton* Button1;
    winlib::TMemo* Memo1;
    winlib::TButton* Button2;
    winlib::TButton* Button3;
    winlib::TButton* Button4;

    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();

private:
    godmode::Win32System system_;
};

extern TForm1* Form1;

// The memo's accessible name in a user interface's language: Chinese, else English.
[[nodiscard]] std::wstring MemoName(LANGID userInterfaceLanguage);

// The maker's page with more tools.
[[nodiscard]] std::wstring MoreToolsLink();
