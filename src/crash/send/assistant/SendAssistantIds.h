// Window class and control ids of the send assistant, shared by the window and the tests that drive it from
// outside. The items of a page get kFirstItemId + their position on the page.
#pragma once

namespace sigilbox::crash::assistant_ids {

inline constexpr wchar_t kWindowClass[] = L"SigilboxCrashSendAssistant";
inline constexpr int kContinue = 1; // IDOK: Enter presses "Weiter" through IsDialogMessage
inline constexpr int kCancel = 2;   // IDCANCEL: Escape presses "Abbrechen"
inline constexpr int kSkip = 1003;
inline constexpr int kHeading = 1004;
inline constexpr int kFirstItem = 1100;

} // namespace sigilbox::crash::assistant_ids
