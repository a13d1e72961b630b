#include "toolkit/PageControl_win.h"

#include <commctrl.h>

#include "toolkit/ControlHelpers_win.h"
#include "toolkit/Dpi_win.h"
#include "toolkit/Form_win.h"

namespace sigilbox {

namespace {

constexpr wchar_t kTabSheetClass[] = L"SigilboxTabSheet";
// The tab control's own padding around a header's caption, in pixels whatever the dpi.
constexpr int kDefaultHorizontalPadding = 6;
constexpr int kDefaultVerticalPadding = 3;
// Above 96 dpi a header gets this padding (at 96 dpi) scaled instead: a header is as wide as its caption measures,
// but some fonts draw a caption a few pixels wider than that at some sizes, and the header then cuts its last letter.
constexpr int kScaledHorizontalPadding = 8;

} // namespace

void TPageControl::CreateHandle(HWND parent, const ControlDefinition& definition) {
    CreateSystemControl(WC_TABCONTROLW, kChildStyle | WS_TABSTOP | WS_CLIPCHILDREN | TCS_FOCUSONBUTTONDOWN, 0, parent,
                        definition, L"");
}

void TPageControl::AddPage(TTabSheet& page, const wchar_t* caption) {
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<wchar_t*>(caption); // TCM_INSERTITEM copies the text
    const auto index = static_cast<int>(pages_.size());
    SendMessageW(Handle(), TCM_INSERTITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
    pages_.push_back(&page);
    page.SetBounds(PageArea()); // the tab row's height is known once it has a tab
    page.visible_ = false;
    ShowWindow(page.Handle(), SW_HIDE);
    if (activeIndex_ < 0) {
        SendMessageW(Handle(), TCM_SETCURSEL, 0, 0);
        ShowPage(0);
    }
}

RECT TPageControl::PageArea() const {
    RECT area = ClientRect(Handle());
    SendMessageW(Handle(), TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
    return area;
}

int TPageControl::SelectedTabIndex() const {
    return static_cast<int>(SendMessageW(Handle(), TCM_GETCURSEL, 0, 0));
}

TTabSheet* TPageControl::ActivePage() const {
    return activeIndex_ >= 0 && activeIndex_ < static_cast<int>(pages_.size()) ? pages_[activeIndex_] : nullptr;
}

void TPageControl::ShowPage(int index) {
    if (index < 0 || index >= static_cast<int>(pages_.size()) || index == activeIndex_) {
        return;
    }
    if (form_ != nullptr) {
        form_->CreateDeferredControls(); // a page's controls exist before it shows
    }
    TTabSheet* const previous = ActivePage();
    const bool focusWasOnPage = previous != nullptr && previous->ContainsFocus();
    activeIndex_ = index;
    TTabSheet* const next = pages_[index];
    next->visible_ = true;
    SetWindowPos(next->Handle(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    if (previous != nullptr) {
        previous->visible_ = false;
        if (focusWasOnPage && form_ != nullptr) {
            form_->FocusFirstIn(*next, *this);
        }
        ShowWindow(previous->Handle(), SW_HIDE);
    }
}

void TPageControl::SelectPage(int index) {
    if (index == activeIndex_ || index < 0 || index >= static_cast<int>(pages_.size())) {
        return;
    }
    SendMessageW(Handle(), TCM_SETCURSEL, static_cast<WPARAM>(index), 0);
    ShowPage(index);
    if (definition_->onEvent) {
        definition_->onEvent();
    }
}

void TPageControl::SelectNextPage(bool forward) {
    const auto count = static_cast<int>(pages_.size());
    if (count < 2) {
        return;
    }
    SelectPage((activeIndex_ + (forward ? 1 : count - 1)) % count);
}

bool TPageControl::OnNotify(const NMHDR& header, LRESULT& result) {
    if (header.hwndFrom != Handle() || header.code != TCN_SELCHANGE) {
        return false;
    }
    // The tab control already shows the new selection; the page follows, then the change event runs.
    ShowPage(SelectedTabIndex());
    if (definition_->onEvent) {
        definition_->onEvent();
    }
    result = 0;
    return true;
}

void TPageControl::SetBounds(const RECT& rect) {
    TControl::SetBounds(rect);
    PlacePages();
}

void TPageControl::SetFont(HFONT font) {
    SetHeaderPadding();
    TControl::SetFont(font); // the headers are measured again in the new font, with the padding set
    PlacePages();
}

void TPageControl::SetHeaderPadding() {
    const UINT dpi = form_ != nullptr ? form_->Dpi() : kDesignDpi;
    if (dpi <= kDesignDpi && !paddingChanged_) {
        return; // the tab control's own padding, untouched, keeps 96 dpi as it always was
    }
    const int horizontal =
        dpi <= kDesignDpi ? kDefaultHorizontalPadding : ScaleForDpi(kScaledHorizontalPadding, dpi);
    SendMessageW(Handle(), TCM_SETPADDING, 0, MAKELPARAM(horizontal, kDefaultVerticalPadding));
    paddingChanged_ = true;
}

void TPageControl::PlacePages() {
    const RECT area = PageArea();
    for (TTabSheet* page : pages_) {
        page->SetBounds(area);
    }
}

void TTabSheet::CreateHandle(HWND parent, const ControlDefinition& definition) {
    RegisterToolkitClass(kTabSheetClass, 0, nullptr);
    CreateToolkitWindow(WS_EX_CONTROLPARENT, kTabSheetClass, definition.caption,
                        WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, InitialBounds(), parent, definition.id);
}

} // namespace sigilbox
