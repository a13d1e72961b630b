// Real keyboard and mouse input through SendInput.
#include "E2eHarness.h"

#include <thread>

namespace sigilbox::e2e {

namespace {

bool IsExtendedKey(WORD vk) {
    switch (vk) {
    case VK_LEFT:
    case VK_RIGHT:
    case VK_UP:
    case VK_DOWN:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_HOME:
    case VK_END:
    case VK_INSERT:
    case VK_DELETE:
        return true;
    default:
        return false;
    }
}

INPUT KeyInput(WORD vk, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = (up ? KEYEVENTF_KEYUP : 0) | (IsExtendedKey(vk) ? KEYEVENTF_EXTENDEDKEY : 0);
    return input;
}

INPUT UnicodeInput(wchar_t c, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wScan = static_cast<WORD>(c);
    input.ki.dwFlags = KEYEVENTF_UNICODE | (up ? KEYEVENTF_KEYUP : 0);
    return input;
}

void Send(std::vector<INPUT> inputs) {
    const UINT sent = SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    if (sent != inputs.size())
        throw HarnessError("SendInput sent " + std::to_string(sent) + " events");
}

std::vector<WORD> ModifierKeys(Modifier modifiers) {
    std::vector<WORD> keys;
    if (modifiers & kCtrl)
        keys.push_back(VK_CONTROL);
    if (modifiers & kShift)
        keys.push_back(VK_SHIFT);
    if (modifiers & kAlt)
        keys.push_back(VK_MENU);
    return keys;
}

} // namespace

void BringToForeground(HWND window) {
    if (GetForegroundWindow() == window)
        return;
    // Without a window manager Wine lets any process take the foreground; on Windows the foreground lock may
    // refuse it, so an Alt tap (which lifts the lock) comes first. Wine needs the tap as well: without it, keys
    // sent to a program started after another one was killed went astray (seen in the send-assistant tests).
    Send({KeyInput(VK_MENU, false), KeyInput(VK_MENU, true)});
    SetForegroundWindow(window);
    if (!WaitUntil([&] { return GetForegroundWindow() == window; }, 3000ms))
        throw HarnessError("the window did not come to the foreground");
}

void PressKey(WORD vk, Modifier modifiers) {
    std::vector<INPUT> inputs;
    const auto mods = ModifierKeys(modifiers);
    for (WORD m : mods)
        inputs.push_back(KeyInput(m, false));
    inputs.push_back(KeyInput(vk, false));
    inputs.push_back(KeyInput(vk, true));
    for (auto it = mods.rbegin(); it != mods.rend(); ++it)
        inputs.push_back(KeyInput(*it, true));
    Send(std::move(inputs));
}

void TypeText(std::wstring_view text) {
    std::vector<INPUT> inputs;
    for (wchar_t c : text) {
        inputs.push_back(UnicodeInput(c, false));
        inputs.push_back(UnicodeInput(c, true));
    }
    if (!inputs.empty())
        Send(std::move(inputs));
}

void ClickAt(POINT screen) {
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    INPUT move{};
    move.type = INPUT_MOUSE;
    // Absolute coordinates run from 0 to 65535 across the primary screen.
    move.mi.dx = MulDiv(screen.x, 65535, width - 1);
    move.mi.dy = MulDiv(screen.y, 65535, height - 1);
    move.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    // Wine moves the X pointer after the fact: a button sent in the same batch as the move was seen to land at the
    // old position. So the press waits for the cursor to arrive, and every event carries the position.
    Send({move});
    WaitUntil(
        [&] {
            POINT cursor{};
            GetCursorPos(&cursor);
            return cursor.x == screen.x && cursor.y == screen.y;
        },
        1000ms);
    INPUT down = move;
    down.mi.dwFlags |= MOUSEEVENTF_LEFTDOWN;
    INPUT up = move;
    up.mi.dwFlags |= MOUSEEVENTF_LEFTUP;
    Send({down, up});
}

void ClickTab(HWND tab, int index) {
    RECT rc = TabItemRect(tab, index);
    MapWindowPoints(tab, HWND_DESKTOP, reinterpret_cast<POINT*>(&rc), 2);
    ClickAt({(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2});
}

void Click(HWND window) {
    if (!IsWindowVisible(window))
        throw HarnessError("cannot click a hidden window");
    const RECT rc = WindowRectOnScreen(window);
    ClickAt({(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2});
}

} // namespace sigilbox::e2e
