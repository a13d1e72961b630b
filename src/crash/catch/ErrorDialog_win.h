// The error dialog: the crash reporter's window that says a fault happened and asks what to do next.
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

// Runs the dialog on the calling thread until the choice is carried out. A fault of the dialog (or of a window it
// opened) ends it and is thrown on from here.
DialogEnd RunErrorDialog(const ErrorDialogArgs& args);

} // namespace sigilbox::crash
