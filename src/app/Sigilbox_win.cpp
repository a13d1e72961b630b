// Program body, in start-up order: the utility unit's initialisation (seeding, version services, the toolkit's hand
// cursor), then the application object, the main window and the message loop.
#include <windows.h>

#include "base/StartupTrace_win.h"
#include "toolkit/Application_win.h"
#include "toolkit/Screen.h"
#include "ui/Sigilbox_MainForm_win.h"
#include "util/vexUtils.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    using namespace sigilbox;
    StartupMark("WinMain");
    SetHandCursorInstaller(&FixScreenHandCursor);
    InitializeVexUtils();
    StartupMark("vexUtils initialised");

    Application().Initialize();
    StartupMark("application initialised");
    Application().SetMainFormOnTaskbar(true);
    Application().SetTitle(L"Tarnwick Sigilbox");
    Application().CreateForm(SigilboxMainForm);
    return Application().Run();
}
