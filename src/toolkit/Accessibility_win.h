// What a screen reader reads of our windows, through Active Accessibility: the name annotated on a system control,
// and the accessible object our own window classes answer WM_GETOBJECT with. oleacc is loaded only when one of these
// is first needed, so start-up never pays for it, and a system without it just goes without.
#pragma once

#include <windows.h>

#include <oleacc.h>

#include <string>

namespace sigilbox {

// The role and name one of our windows gives itself (ROLE_SYSTEM_* of oleacc.h).
struct AccessibleIdentity {
    long role;
    std::wstring name;
};

// Annotates `window` with the name a screen reader reads for it (IAccPropServices::SetHwndPropStr with
// PROPID_ACC_NAME). False when the system offers no annotation service or refuses the name.
bool AnnotateAccessibleName(HWND window, const std::wstring& name);

// Answers WM_GETOBJECT for the client area of `window`: the system's standard object for it, with `identity` as its
// role and name. Other objects (and a system without oleacc) get the default handling's answer, 0.
LRESULT AnswerGetObject(HWND window, WPARAM wParam, LPARAM lParam, const AccessibleIdentity& identity);

// A caption as read aloud: the mnemonic's '&' dropped, "&&" read as one '&'.
std::wstring CaptionWithoutMnemonic(const std::wstring& caption);

} // namespace sigilbox
