// The toolkit's screen object: the table of cursors that controls show. The hand-pointer entry starts as the
// toolkit's own picture; start-up may replace it with the system's hand cursor.
#pragma once

#include <windows.h>

#include "base/Handles_win.h"
#include "util/vexUtils.h"

namespace sigilbox {

enum class CursorKind { Arrow, HandPoint };

class TScreen {
public:
    TScreen();
    HCURSOR Cursor(CursorKind kind) const;
    // The table does not own the cursors it holds: system cursors are shared and never destroyed.
    void SetCursor(CursorKind kind, HCURSOR cursor);

private:
    // The toolkit's own hand picture, destroyed with the screen object; the table may point elsewhere.
    UniqueCursor ownHandPoint_;
    HCURSOR arrow_;
    HCURSOR handPoint_;
};

// The one screen object of the process.
TScreen& Screen();

// Installs the system hand cursor as the screen's hand-pointer cursor on Windows 2000 and later.
void FixHandCursor(const WindowsVersionData& version, TScreen& screen);
// FixHandCursor on the process's screen object: the installer the program gives util at start-up
// (SetHandCursorInstaller).
void FixScreenHandCursor(const WindowsVersionData& version);

} // namespace sigilbox
