// The application object: COM and common controls for the GUI thread, the forms it owns, the message loop.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Handles_win.h"
#include "toolkit/Form_win.h"

namespace sigilbox {

class TApplication {
public:
    TApplication() = default;
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    // Common controls and per-monitor DPI awareness, on this (the GUI) thread.
    void Initialize();
    // COM as a single-threaded apartment on the GUI thread, entered when first needed (the accessibility
    // annotations, made after the window first painted): entering it costs the start a few milliseconds.
    void EnterComApartment();
    // The main form carries the taskbar button itself (no hidden application window stands in for it).
    void SetMainFormOnTaskbar(bool value) { mainFormOnTaskbar_ = value; }
    bool MainFormOnTaskbar() const { return mainFormOnTaskbar_; }
    void SetTitle(std::wstring title) { title_ = std::move(title); }
    const std::wstring& Title() const { return title_; }

    // Creates a form and stores it in `reference`; the first form created becomes the main form.
    template <typename Form> void CreateForm(Form*& reference) {
        auto form = std::make_unique<Form>();
        reference = form.get();
        if (mainForm_ == nullptr) {
            mainForm_ = form.get();
        }
        forms_.push_back(std::move(form));
    }
    TForm* MainForm() const { return mainForm_; }

    // Shows the main form and dispatches messages until it is closed. Returns the exit code of WM_QUIT.
    int Run();

private:
    void CreateDeferredControls();
    // Entered by EnterComApartment(); left after the forms are gone.
    std::optional<ComApartment> com_;
    bool mainFormOnTaskbar_ = false;
    std::wstring title_;
    std::vector<std::unique_ptr<TForm>> forms_;
    TForm* mainForm_ = nullptr;
};

// The one application object of the process.
TApplication& Application();

} // namespace sigilbox
