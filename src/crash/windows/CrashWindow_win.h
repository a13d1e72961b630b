// The base of the crash reporter's windows. They run on the crash reporter's threads, each in a modal loop of its
// own, some while an exception is being handled: the window's metrics are measured once for its dpi, and a fault of
// one of its handlers ends its loop and goes on from where the loop was started.
#pragma once

#include <windows.h>

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/Handles_win.h"
#include "base/Window_win.h"
#include "crash/pictures/CrashPictures.h"
#include "crash/windows/CrashControls_win.h"
#include "crash/windows/DialogMetrics_win.h"

namespace sigilbox::crash {

// A window of a class derived from this one is destroyed by that class (its destructor, or earlier): once the
// derived part is gone, a message to the window would find no Dispatch.
class CrashWindow : public TWindow {
public:
    CrashWindow(const CrashWindow&) = delete;
    CrashWindow& operator=(const CrashWindow&) = delete;

    const DialogMetrics& Metrics() const { return metrics_; }
    UINT Dpi() const { return metrics_.dpi; }
    int Scale(int value) const { return metrics_.Scale(value); }

    // Ends the modal loop (and a wait that watches Ended()).
    void End() { ended_ = true; }
    const bool& Ended() const { return ended_; }
    // Answers this thread's messages, dialog keys (Tab, Enter, Esc) through IsDialogMessage, until End() or a fault
    // of a handler; the exit code when a WM_QUIT came in meanwhile (taken from the queue: the caller posts it again
    // where an outer loop needs it).
    std::optional<int> RunModalLoop();
    // A fault of a handler ended the window: it goes on from here, once the caller has put back what it changed.
    void RethrowFault() const;

protected:
    explicit CrashWindow(FontForDpi fontFor = MessageFont) : fontFor_(fontFor) {}
    virtual LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam) = 0;
    // Measures the metrics for `dpi`; returns the old ones, whose font the controls may still show.
    DialogMetrics Measure(UINT dpi);

private:
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) final;

    const FontForDpi fontFor_;
    DialogMetrics metrics_;
    bool ended_ = false;
    std::exception_ptr fault_;
};

class CrashPopup;

// Message handling of one popup; the popup only routes to it.
struct WindowLogic {
    std::function<void(CrashPopup&, int id)> onCommand;
    std::function<void(CrashPopup&, UINT_PTR)> onTimer;
    std::function<void(CrashPopup&)> onClose;
    std::function<void(CrashPopup&, int width, int height)> onSize;
    // After the controls were placed and given their font for a new dpi: pictures are drawn again for it.
    std::function<void(CrashPopup&, UINT dpi)> onDpiChanged;
};

// A control's place in 96-dpi units.
struct DesignBox {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// A top-level crash window of the class "SigilboxCrashWindow", centred on the screen, whose message handling is the
// WindowLogic it is given. Its controls are placed and its font made for the window's dpi, and again when the window
// moves to a monitor of another dpi.
class CrashPopup final : public CrashWindow {
public:
    explicit CrashPopup(const WindowLogic& logic, FontForDpi fontFor = MessageFont)
        : CrashWindow(fontFor), logic_(logic) {}
    // The controls go before the font they show.
    ~CrashPopup() override;
    // A window of `clientWidth` x `clientHeight` (96-dpi units); no window when the system refuses one (Handle()
    // stays null).
    void CreatePopup(const std::wstring& title, int clientWidth, int clientHeight, DWORD style);
    // The control `args` describes at `box`, in the window's font (its place's parent, bounds and font are this
    // window's). An empty box is a control that onSize places.
    HWND CreateControlAt(ControlArgs args, const DesignBox& box);

private:
    LRESULT Dispatch(UINT msg, WPARAM wp, LPARAM lp) override;
    bool DispatchToLogic(UINT msg, WPARAM wp, LPARAM lp);
    HBRUSH ColoursOfStatic(HDC dc) const;
    void ApplyDpi(UINT dpi, const RECT& suggested);
    void PlaceControl(HWND control, const DesignBox& box) const;
    void SaveFocus();
    void RestoreFocus();

    const WindowLogic& logic_;
    std::vector<std::pair<HWND, DesignBox>> controls_;
    HWND savedFocus_ = nullptr;
};

void ShowAndActivate(HWND hwnd);

// The owner (when there is one and it was enabled) disabled while a modal window of it runs; enabled again by
// Restore, or at the latest when this goes.
class DisabledOwner {
public:
    explicit DisabledOwner(HWND owner);
    ~DisabledOwner() { Restore(); }
    DisabledOwner(const DisabledOwner&) = delete;
    DisabledOwner& operator=(const DisabledOwner&) = delete;
    void Restore();

private:
    HWND owner_ = nullptr; // null once restored, or when there was nothing to disable
};

// The picture beside a button's text, drawn for `dpi`. The button does not own the returned list, which must
// outlive it; an empty one when the button cannot show pictures (it keeps its text alone).
UniqueImageList AddButtonPicture(HWND button, CrashPictureId id, UINT dpi);

inline constexpr int kSignId = 99;
// The sign at the top left of a dialog: the system's icon `systemIcon` until DrawSign puts ours in its place.
void AddSign(CrashPopup& window, const wchar_t* systemIcon);
// Our own picture `id` as the sign, drawn for `dpi`; the control does not own it, so `sign` keeps it (the old one
// goes once the new one is shown).
void DrawSign(HWND window, CrashPictureId id, UINT dpi, UniqueIcon& sign);

} // namespace sigilbox::crash
