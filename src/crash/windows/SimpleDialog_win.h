// The small message dialog of the crash reporter: one text and one button, modal to the active window.
#pragma once

#include <string>

namespace sigilbox::crash {

// A small dialog with one text and one button ("&OK"), which shows its picture unless `pictures` is false. A fault
// of the dialog is thrown on from here.
void ShowSimpleDialog(const std::wstring& title, const std::wstring& text, const std::wstring& buttonText,
                      bool pictures);

} // namespace sigilbox::crash
