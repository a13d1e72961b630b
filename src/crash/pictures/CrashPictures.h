// The crash reporter's own pictures: one for each button of the error dialog, the error sign beside its text and
// the check mark of the simple dialog's button. Drawn from these shapes at the size each screen needs.
#pragma once

#include "crash/pictures/VectorPicture.h"

namespace sigilbox::crash {

enum class CrashPictureId {
    SendLetter,    // "Fehler-Report senden": a letter
    ShowPage,      // "Fehler-Report anzeigen": a page with lines
    ContinueArrow, // "Anwendung fortsetzen": an arrow forwards
    RestartArrow,  // "Anwendung neu starten": a circular arrow
    CloseCross,    // "Anwendung schließen": a cross
    ErrorSign,     // beside the error dialog's text
    OkCheck,       // the simple dialog's "&OK"
};

const Picture& CrashPicture(CrashPictureId id);

// Pixel sizes at 96 dpi, scaled with the screen's dpi (MulDiv(size, dpi, 96)).
inline constexpr int kButtonPictureSize = 16;
inline constexpr int kSignPictureSize = 32;

} // namespace sigilbox::crash
