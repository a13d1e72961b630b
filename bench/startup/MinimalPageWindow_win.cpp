// The second yardstick of the start-up benchmark: the window of the tab-control yardstick with the child windows of
// Sigilbox.exe's first page in plain Win32, at the places and in the fonts of its window definition: a tab control
// and its page, two group boxes, a label, an edit with an up-down, seven check boxes, two buttons and the password
// edit. Under Wine this is the limit for a window made of these child windows.
#include <windows.h>

#include <commctrl.h>

#include "MinimalWindow_win.h"

namespace {

// Character height in pixels at 96 dpi, scaled to the screen's dpi as the program does.
HFONT MakeFont(const wchar_t* face, int height) {
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return CreateFontW(-MulDiv(height, dpi, 96), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, face);
}

struct Child {
    const wchar_t* windowClass;
    const wchar_t* caption;
    DWORD style;
    int parent;  // index of the parent in the table; -1: the window
    RECT bounds; // left, top, width, height
};

constexpr DWORD kCheck = BS_AUTOCHECKBOX | WS_TABSTOP;
constexpr DWORD kGroup = BS_GROUPBOX;

// As the window definition places them (the page fills the tab control's display area).
const Child kChildren[] = {
    {WC_TABCONTROLW, L"", WS_CLIPSIBLINGS | WS_TABSTOP, -1, {8, 8, 481, 166}}, // 0
    {L"STATIC", L"", 0, 0, {4, 24, 473, 138}},                                 // 1: the page
    {L"BUTTON", L"Zu verwendende &Zeichen", kGroup, 1, {0, 0, 473, 89}},       // 2
    {L"BUTTON", L"&Optionen", kGroup, 1, {0, 89, 473, 46}},                    // 3
    {L"STATIC", L"L\u00E4nge:", 0, 3, {14, 22, 33, 13}},                       // 4
    {L"EDIT", L"10", ES_NUMBER | WS_BORDER | WS_TABSTOP, 3, {53, 17, 58, 22}}, // 5
    {L"BUTTON", L"A-Z ", kCheck, 2, {9, 21, 37, 20}},
    {L"BUTTON", L"a-z", kCheck, 2, {52, 21, 39, 20}},
    {L"BUTTON", L"Ziffern 0-9", kCheck, 2, {96, 21, 70, 20}},
    {L"BUTTON", L"Sonderzeichen + Umlaute", kCheck, 2, {172, 21, 142, 20}},
    {L"BUTTON", L"mit \u00E4hnlichen Zeichen (I,l,1)", kCheck, 2, {320, 21, 185, 20}},
    {L"BUTTON", L"ohne doppelte Zeichen", kCheck, 2, {210, 47, 148, 20}},
    {L"BUTTON", L"\"Null\" und Buchstabe \"O\" weglassen", kCheck, 2, {9, 47, 199, 20}},
    {L"BUTTON", L"Passwort &erzeugen", BS_DEFPUSHBUTTON | WS_TABSTOP, -1, {11, 180, 109, 25}},
    {L"BUTTON", L"Passwort kopieren", BS_PUSHBUTTON | WS_TABSTOP, -1, {344, 184, 141, 25}},
    {L"EDIT", L"", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, -1, {8, 211, 477, 31}}, // the password
};
constexpr int kSpinEdit = 5;
constexpr int kPasswordEdit = sizeof kChildren / sizeof kChildren[0] - 1;

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
    const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_TAB_CLASSES | ICC_UPDOWN_CLASS};
    InitCommonControlsEx(&controls);
    RECT frame{0, 0, 493, 249};
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    AdjustWindowRect(&frame, style, FALSE);
    HWND window = sigilbox::bench::CreateYardstickWindow(instance, L"StartupMinimalPageWindow", L"Startup minimal page",
                                                         style, frame.right - frame.left, frame.bottom - frame.top);
    const HFONT formFont = MakeFont(L"Tahoma", 11);
    const HFONT passwordFont = MakeFont(L"Courier New", 21);
    HWND made[sizeof kChildren / sizeof kChildren[0]] = {};
    for (int i = 0; i <= kPasswordEdit; ++i) {
        const Child& c = kChildren[i];
        made[i] = CreateWindowExW(0, c.windowClass, c.caption, WS_CHILD | WS_VISIBLE | c.style, c.bounds.left,
                                  c.bounds.top, c.bounds.right, c.bounds.bottom, c.parent < 0 ? window : made[c.parent],
                                  nullptr, instance, nullptr);
        SendMessageW(made[i], WM_SETFONT, reinterpret_cast<WPARAM>(i == kPasswordEdit ? passwordFont : formFont),
                     FALSE);
    }
    const wchar_t* captions[] = {L"Sicheres Passwort", L"Leicht zu merken", L"Info"};
    for (int i = 0; i < 3; ++i) {
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        item.pszText = const_cast<wchar_t*>(captions[i]);
        SendMessageW(made[0], TCM_INSERTITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    }
    HWND upDown =
        CreateWindowExW(0, UPDOWN_CLASSW, L"", WS_CHILD | WS_VISIBLE | UDS_ALIGNRIGHT | UDS_SETBUDDYINT | UDS_ARROWKEYS,
                        0, 0, 0, 0, made[3], nullptr, instance, nullptr);
    SendMessageW(upDown, UDM_SETBUDDY, reinterpret_cast<WPARAM>(made[kSpinEdit]), 0);
    SendMessageW(upDown, UDM_SETRANGE32, 2, 999);
    SendMessageW(upDown, UDM_SETPOS32, 0, 10);
    ShowWindow(window, show);
    UpdateWindow(window);
    const int exitCode = sigilbox::bench::RunMessageLoop(window);
    DeleteObject(formFont);
    DeleteObject(passwordFont);
    return exitCode;
}
