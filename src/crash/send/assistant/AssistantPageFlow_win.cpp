/*
 * Runs the pages of the assistant window: it fills and shows one page at a time, stores what was
 * entered and moves on to the next page or the end. pages_ and entries_ run in parallel, and
 * current_ selects the pair on display. The controls hold the live input, so StorePageEntries has
 * to copy it into the entries before ShowPage destroys them. Button clicks and edit changes arrive
 * through OnCommand, while PollScreenshot picks up changes to the picture.
 */
#include "crash/send/assistant/AssistantWindow_win.h"

#include <optional>
#include <string>

#include "base/WideText_win.h"
#include "crash/send/assistant/ContactStore_win.h"
#include "crash/send/mail/ForegroundHandoff_win.h"

namespace sigilbox::crash {

namespace items = page_items;

// The timer goes together with the items, so that polling started for one page does not run on
// into the next.
void AssistantWindow::DestroyItems() {
    items_.Destroy();
    ::KillTimer(Handle(), kPageTimerId);
}

// Sets the starting values of a page once. The visited flag set at the end makes ShowPage skip
// this when the page is shown again, which keeps the user's input from being overwritten by
// defaults.
void AssistantWindow::FillFirstVisit(const AssistantPage& page, PageEntries& entries) {
    // The defaults of the page definition come first, because the remembered contact and the
    // missing screenshot below override some of them.
    for (const PageItem& item : page.items) {
        if (item.itemClass == PageItemClass::CheckBox) {
            entries.checks[item.name] = item.checked;
        }
    }
    if (page.onAction == kContactPageHandler) {
        if (const std::optional<Contact> remembered = LoadRememberedContact()) {
            entries.texts[std::string(items::kNameEdit)] = ToU16(remembered->name);
            entries.texts[std::string(items::kEmailEdit)] = ToU16(remembered->email);
            // The data came from "Einstellungen speichern": leaving the box ticked keeps it, unticking forgets it.
            entries.checks[std::string(items::kMemCheck)] = true;
        }
    }
    if (page.onAction == kScreenshotPageHandler) {
        // Loaded before the file is asked for, and before ItemArgs uses the same picture to decide
        // whether the attach box is enabled.
        picture_.Load();
        if (!picture_.FileExists()) {
            entries.checks[std::string(items::kAttachCheck)] = false; // nothing to attach
        }
    }
    entries.visited = true;
}

ControlArgs AssistantWindow::ItemArgs(const PageItem& item, const PageEntries& entries,
                                      const ControlPlace& place) const {
    switch (item.itemClass) {
    case PageItemClass::Label:
        return LabelArgs{place, ToWide(item.caption)};
    case PageItemClass::Edit:
        return EditArgs{place, ToWide(entries.Text(item.name)), item.lines > 1};
    case PageItemClass::CheckBox:
        // A picture this window cannot show is attached all the same: only a missing file is not.
        return CheckBoxArgs{place, ToWide(item.caption), entries.Checked(item.name),
                            item.name != items::kAttachCheck || picture_.FileExists()};
    case PageItemClass::Image:
        return PictureArgs{place, item.border, item.clickable};
    }
    return LabelArgs{place, L""};
}

void AssistantWindow::CreateItems(const AssistantPage& page, const PageEntries& entries) {
    items_.Create(Handle(), Metrics(), page,
                  [&](const PageItem& item, const ControlPlace& place) { return ItemArgs(item, entries, place); });
}

// Captions and states of the three buttons; returns the one the page focuses, if any.
HWND AssistantWindow::SetUpButtons(const AssistantPage& page) {
    const std::pair<HWND, const PageButton*> buttons[] = {
        {continueButton_, &page.continueButton}, {skipButton_, &page.skipButton}, {cancelButton_, &page.cancelButton}};
    HWND focus = nullptr;
    for (const auto& [button, definition] : buttons) {
        ::SetWindowTextW(button, ToWide(definition->caption).c_str());
        ::EnableWindow(button, definition->enabled);
        if (definition->focused) {
            focus = button;
        }
    }
    ::SendMessageW(continueButton_, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
    // Has to follow the loop, which enables the button by the page definition alone; this call
    // disables it again while the page is incomplete. It reads the texts from the controls, so the
    // items must already exist.
    UpdateContinueButton();
    return focus;
}

// Builds the page in a fixed order: the old items go first, the entries are filled before the
// controls that display them, and the controls exist before SetUpButtons checks them for
// completeness.
void AssistantWindow::ShowPage(std::size_t index) {
    DestroyItems();
    current_ = index;
    const AssistantPage& page = pages_[index];
    PageEntries& entries = entries_[index];
    if (!entries.visited) {
        FillFirstVisit(page, entries);
    }
    ::SetWindowTextW(heading_, ToWide(page.message).c_str());
    CreateItems(page, entries);
    HWND focus = SetUpButtons(page);
    if (focus == nullptr) {
        focus = items_.FirstEdit(page);
    }
    // A disabled window cannot take the keyboard focus. The choice runs from the page's focused
    // button to the first edit, then to the continue button, and ends at cancel if that one is
    // disabled too.
    if (focus == nullptr || !::IsWindowEnabled(focus)) {
        focus = ::IsWindowEnabled(continueButton_) ? continueButton_ : cancelButton_;
    }
    ::SetFocus(focus);
    // A timer value of 0 means no polling and must not reach SetTimer, which would raise it to the
    // system's minimum interval instead.
    if (page.timer > 0 && page.onAction == kScreenshotPageHandler) {
        ::SetTimer(Handle(), kPageTimerId, static_cast<UINT>(page.timer), nullptr);
    }
}

void AssistantWindow::StorePageEntries() {
    items_.Store(pages_[current_], entries_[current_]);
}

bool AssistantWindow::PageIsComplete() const {
    return crash::PageIsComplete(pages_[current_], [this](std::string_view name) { return items_.TextOf(name); });
}

void AssistantWindow::UpdateContinueButton() {
    const bool enabled = pages_[current_].continueButton.enabled && PageIsComplete();
    // This runs on each edit change, so the button is touched only when its state really differs.
    if (static_cast<bool>(::IsWindowEnabled(continueButton_)) != enabled) {
        ::EnableWindow(continueButton_, enabled);
    }
}

// Works on the stored entries, so StorePageEntries must have run before. An unticked box deletes a
// contact remembered earlier.
void AssistantWindow::LeaveContactPage() {
    const PageEntries& entries = entries_[current_];
    if (entries.Checked(items::kMemCheck)) {
        RememberContact(
            {ToWide(Trimmed(entries.Text(items::kNameEdit))), ToWide(Trimmed(entries.Text(items::kEmailEdit)))});
    } else {
        ForgetContact();
    }
}

void AssistantWindow::Advance() {
    if (current_ + 1 < pages_.size()) {
        ShowPage(current_ + 1);
    } else {
        Finish(Ending::Completed);
    }
}

void AssistantWindow::Continue() {
    if (!::IsWindowEnabled(continueButton_)) {
        return; // Enter reaches here through IsDialogMessage even while "Weiter" is disabled
    }
    StorePageEntries();
    PageEntries& entries = entries_[current_];
    // Set before Advance, which may change current_ to the next page.
    entries.completed = true;
    // Unless both texts are among the entries, the remembered contact is left as it is, neither
    // saved nor deleted.
    if (pages_[current_].onAction == kContactPageHandler && entries.texts.contains(items::kNameEdit) &&
        entries.texts.contains(items::kEmailEdit)) {
        LeaveContactPage();
    }
    Advance();
}

void AssistantWindow::Skip() {
    if (!::IsWindowEnabled(skipButton_)) {
        return;
    }
    StorePageEntries();
    // The input is stored but the page is marked as not completed, and unlike Continue this leaves
    // the remembered contact alone.
    entries_[current_].completed = false;
    Advance();
}

void AssistantWindow::OnCommand(int id, int code) {
    if (id == kContinueId && code == BN_CLICKED) {
        Continue();
    } else if (id == kSkipId && code == BN_CLICKED) {
        Skip();
    } else if (id == kCancelId) {
        Finish(Ending::Cancelled);
    } else if (code == EN_CHANGE) {
        UpdateContinueButton();
    } else if (code == STN_CLICKED && picture_.Shown()) {
        YieldTopmost(Handle()); // the editor comes up in front of the error dialog
        picture_.OpenForEditing(Handle());
    }
}

void AssistantWindow::PollScreenshot() {
    if (!picture_.ReloadIfChanged()) {
        return;
    }
    if (const HWND image = items_.Find(items::kScrShotImg)) {
        ::InvalidateRect(image, nullptr, TRUE);
    }
    // The box may have been created disabled because there was no file. It is only enabled here;
    // its tick stays as it is, so attaching remains the user's decision.
    if (const HWND attach = items_.Find(items::kAttachCheck)) {
        ::EnableWindow(attach, TRUE);
    }
}

} // namespace sigilbox::crash
