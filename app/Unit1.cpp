#include "app/Unit1.h"

#include "app/Config.h"
#include "godmode/GodModeFolder.h"

TForm1* Form1 = nullptr;

namespace {

const winlib::FormLayout Layout{
    L"TForm1", L"MAINICON", L"Tavrimo", 477, 169, L"Tahoma", -11,
};

// The explanation, broken into lines exactly where it always was; the control wraps them.
// Line 1 keeps its full-width comma followed by an ASCII one, and opens "God Mode" with a
// straight quotation mark but closes it with a curly one.
const std::wstring Explanation =
    L"上帝模式，,即\"God Mode”，或称为“完全控制面板”。是Windows 7系统中隐藏的一个\r\n"
    L"简单的文件夹窗口，但包含了几乎所有Win 7系统的设置，如控制面板的功能、界\r\n"
    L"面个性化、辅助功能选项等方方面面的控制设置，用户只需通过这一个窗口就能实\r\n"
    L"现所有的操控，而不必再去为调整一个小小的系统设置细想半天究竟该在什么地方\r\n"
    L"去打开设置窗口。此功能同样适用于Win 8操作系统。";

} // namespace

std::wstring MemoName(LANGID userInterfaceLanguage) {
    if (PRIMARYLANGID(userInterfaceLanguage) != LANG_CHINESE) {
        return L"Explanation";
    }
    switch (SUBLANGID(userInterfaceLanguage)) {
    case SUBLANG_CHINESE_TRADITIONAL: // Taiwan
    case SUBLANG_CHINESE_HONGKONG:
    case SUBLANG_CHINESE_MACAU:
        return L"\u8AAA\u660E"; // 說明
    default:
        return L"\u8BF4\u660E"; // 说明
    }
}

std::wstring MoreToolsLink() {
    return std::wstring(L"http://") + ToolsHost + L"/?qq=Tavrimo1.0";
}

TForm1::TForm1(winlib::FormOwner& owner)
    : TForm(owner, Layout), // controls in tab order; bounds are left, top, right, bottom
      Button1(AddButton({8, 103, 8 + 201, 103 + 25}, L"桌面生成【上帝模式】快捷方式")),
      Memo1(AddMemo({8, 8, 8 + 461, 8 + 89}, Explanation)),
      Button2(AddButton({268, 103, 268 + 201, 103 + 25}, L"更多实用工具")),
      Button3(AddButton({8, 134, 8 + 201, 134 + 25}, L"直接打开【上帝模式】")),
      Button4(AddButton({268, 134, 268 + 201, 134 + 25}, L"退出")) {
    Button1->OnClick = [this] { Button1Click(); };
    Button2->OnClick = [this] { Button2Click(); };
    Button3->OnClick = [this] { Button3Click(); };
    Button4->OnClick = [this] { Button4Click(); };
    // No label names the memo, as one names an edit control for a screen reader.
    Memo1->SetAccessibleName(MemoName(GetUserDefaultUILanguage()));
}

void TForm1::Button1Click() {
    godmode::CreateOnDesktop(system_);
}

void TForm1::Button2Click() {
    system_.ShellStart(Handle(), nullptr, MoreToolsLink(), L"", SW_SHOWNORMAL);
}

void TForm1::Button3Click() {
    godmode::OpenDirectly(system_, Handle());
}

void TForm1::Button4Click() {
    Close();
}
