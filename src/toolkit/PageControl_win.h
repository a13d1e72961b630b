// The tab control with pages: the active page shows, the others hide, and a change event follows a switch.
#pragma once

#include <windows.h>

#include <vector>

#include "toolkit/Control_win.h"

namespace sigilbox {

class TTabSheet;

class TPageControl : public TControl {
public:
    ControlKind Kind() const override { return ControlKind::PageControl; }
    void CreateHandle(HWND parent, const ControlDefinition& definition) override;
    bool Focusable() const override { return true; }
    void AddPage(TTabSheet& page, const wchar_t* caption);
    // The display area of the pages, in the page control's client coordinates.
    RECT PageArea() const;
    int ActivePageIndex() const { return activeIndex_; }
    int SelectedTabIndex() const;
    TTabSheet* ActivePage() const;
    // Makes a page active as the user would (tab selected, page shown, change event run afterwards).
    void SelectPage(int index);
    void SelectNextPage(bool forward);
    bool OnNotify(const NMHDR& header, LRESULT& result) override;
    void SetBounds(const RECT& rect) override;
    // The tab height follows the font, and with it the page area.
    void SetFont(HFONT font) override;

private:
    void ShowPage(int index);
    void PlacePages();
    // Widens the headers above 96 dpi so each shows its caption whole.
    void SetHeaderPadding();
    std::vector<TTabSheet*> pages_;
    int activeIndex_ = -1;
    bool paddingChanged_ = false;
};

class TTabSheet : public TContainer {
public:
    ControlKind Kind() const override { return ControlKind::TabSheet; }
    void CreateHandle(HWND parent, const ControlDefinition& definition) override;
};

} // namespace sigilbox
