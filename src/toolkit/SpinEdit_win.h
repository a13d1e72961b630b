// The integer spin edit: an edit with an up-down, following the rules of SpinEditLogic.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "toolkit/Control_win.h"
#include "toolkit/SpinEditLogic.h"

namespace sigilbox {

// An edit with an up-down beside it. The value rules are those of SpinEditLogic.
class TSpinEdit : public TControl {
public:
    TSpinEdit() = default;
    ~TSpinEdit() override;
    ControlKind Kind() const override { return ControlKind::SpinEdit; }
    void CreateHandle(HWND parent, const ControlDefinition& definition) override;
    bool Focusable() const override { return true; }
    bool Owns(HWND window) const override { return TControl::Owns(window) || window == buttons_; }
    void SetBounds(const RECT& rect) override;
    void SetVisible(bool visible) override;
    std::int32_t Value() const;
    void SetValue(std::int64_t value);
    std::wstring Text() const;
    HWND ButtonsHandle() const { return buttons_; }
    void OnCommand(WORD code) override;
    bool OnNotify(const NMHDR& header, LRESULT& result) override;

private:
    static LRESULT CALLBACK EditSubclass(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                         DWORD_PTR data) noexcept;
    LRESULT HandleEditMessage(UINT message, WPARAM wParam, LPARAM lParam);
    // Whether the focus, leaving the edit for `next`, stays inside the same top-level window.
    bool FocusMovesWithinWindow(HWND next) const;
    void Step(std::int32_t delta);
    SpinRange Range() const;
    HWND buttons_ = nullptr;
};

} // namespace sigilbox
