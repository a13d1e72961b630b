// The toolkit's screen object: the table of cursors that controls show. The hand-pointer entry starts as the
// toolkit's own picture; start-up may replace it with the system's hand cursor.
#pragma once

#include <windows.h>

#include "base/Handles_win.h"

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

} // namespace sigilbox
