// The crash reporter's own windows: the error dialog and the simple dialog with one button.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "crash/resources/CrashSettings.h"
#include "crash/reserve/WaitBounds.h"
#include "crash/catch/FinalDecision.h"

namespace sigilbox::crash {

struct ErrorDialogArgs {
    const CrashSettings* settings = nullptr;
    std::wstring title;
    bool countdown = false;
    HANDLE reportComplete = nullptr;          // signalled when the report is complete and stored
    WaitBounds bounds;                        // how long the dialog waits for the report and for running sends
    std::function<std::wstring()> reportText; // the report as it stands
    std::function<void(HWND owner)> onSend;   // runs the send assistant
    std::function<void()> onShown;            // the dialog is on screen
    std::function<void()> onAlive;            // every second from then on, while the dialog's thread answers
    // The user's choice (or the countdown's), before anything is waited for; returns whether running sends are
    // waited for before the dialog ends.
    std::function<bool(DialogEnd)> onChosen;
    // The report was not complete within its bound, or the user closed the wait window: save what there is. The
    // dialog goes on with that.
    std::function<void()> onReportLate;
};

DialogEnd RunErrorDialog(const ErrorDialogArgs& args);
// A small dialog with one text and one button ("&OK"), which shows its picture unless `pictures` is false.
void ShowSimpleDialog(const std::wstring& title, const std::wstring& text, const std::wstring& buttonText,
                      bool pictures);

} // namespace sigilbox::crash
