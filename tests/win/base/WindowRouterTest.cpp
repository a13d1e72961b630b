// The shared window router: `this` is known from WM_NCCREATE on, a handler's exception goes to the unhandled-
// exception handler instead of into user32, and the object hears of the window's end after its last message.
#include <windows.h>

#include <gtest/gtest.h>

#include <exception>
#include <stdexcept>
#include <vector>

#include "base/UnhandledException.h"
#include "base/Window_win.h"

namespace sigilbox {
namespace {

constexpr wchar_t kClass[] = L"SigilboxRouterTestWindow";
// Taken from the WM_APP range, which the system leaves to applications, so the probe throws only
// when a test sends this message.
constexpr UINT kThrowMessage = WM_APP + 7;

// Lives as long as the process, so SetUp empties it; the handler installed there captures nothing
// and finds the list through this function.
std::vector<std::exception_ptr>& SeenErrors() {
    static std::vector<std::exception_ptr> errors;
    return errors;
}

class ProbeWindow final : public TWindow {
public:
    void Create() {
        WindowClassArgs windowClass;
        windowClass.name = kClass;
        RegisterWindowClass(windowClass);
        CreateToolkitWindow(0, kClass, L"probe", WS_POPUP, 0, 0, 50, 50, nullptr, 0);
    }
    std::vector<UINT> messages;
    bool sawHandleAtCreate = false;
    int finalMessages = 0;

private:
    // Records the message before acting on it, so even the one that throws is listed. The
    // remaining messages must reach DefaultHandling: a plain 0 in answer to WM_NCCREATE would make
    // the window's creation fail.
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        messages.push_back(message);
        if (message == WM_NCCREATE) {
            sawHandleAtCreate = Handle() != nullptr;
        }
        if (message == kThrowMessage) {
            throw std::runtime_error("handler failed");
        }
        return DefaultHandling(message, wParam, lParam);
    }
    void OnFinalMessage() override { ++finalMessages; }
};

class WindowRouterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The replaced handler is kept for TearDown, so that tests running later in the process do
        // not report into this list.
        previous_ = SetUnhandledExceptionHandler([](std::exception_ptr error) { SeenErrors().push_back(error); });
        SeenErrors().clear();
    }
    void TearDown() override { SetUnhandledExceptionHandler(previous_); }

private:
    UnhandledExceptionHandler previous_ = nullptr;
};

TEST_F(WindowRouterTest, TheObjectSeesItsWindowFromTheFirstMessageToTheLast) {
    ProbeWindow window;
    window.Create();
    ASSERT_NE(window.Handle(), nullptr);
    ASSERT_FALSE(window.messages.empty());
    EXPECT_EQ(window.messages.front(), static_cast<UINT>(WM_NCCREATE)) << "no message before WM_NCCREATE is lost";
    EXPECT_TRUE(window.sawHandleAtCreate);

    // DestroyWindow sends its messages before it returns, so the checks below need no message
    // loop. The handle is read for the call, while the object still has it.
    DestroyWindow(window.Handle());
    EXPECT_EQ(window.messages.back(), static_cast<UINT>(WM_NCDESTROY));
    EXPECT_EQ(window.Handle(), nullptr);
    EXPECT_EQ(window.finalMessages, 1);
}

TEST_F(WindowRouterTest, AHandlersExceptionReachesTheUnhandledHandlerAndTheWindowLivesOn) {
    ProbeWindow window;
    window.Create();
    // Sent to a window of the same thread, the message runs the handler inside this call, so the
    // error is already in the list on return.
    SendMessageW(window.Handle(), kThrowMessage, 0, 0);
    ASSERT_EQ(SeenErrors().size(), 1u);
    // Rethrowing shows that the exception arrived with its own type.
    EXPECT_THROW(std::rethrow_exception(SeenErrors().front()), std::runtime_error);
    EXPECT_TRUE(IsWindow(window.Handle()));
    EXPECT_EQ(SendMessageW(window.Handle(), WM_NULL, 0, 0), 0);
}

TEST_F(WindowRouterTest, AnObjectThatGoesFirstTakesItsWindowWithIt) {
    HWND handle = nullptr;
    {
        ProbeWindow window;
        window.Create();
        // Copied out because the object no longer exists when the handle is tested below.
        handle = window.Handle();
    }
    EXPECT_FALSE(IsWindow(handle));
}

TEST(WindowClass, ASecondRegistrationOfTheSameNameIsKept) {
    WindowClassArgs windowClass;
    windowClass.name = kClass;
    // If a router test ran before in this process, the class exists already and this call is a
    // repeat too; run alone, only the second call is.
    EXPECT_NO_THROW(RegisterWindowClass(windowClass));
    EXPECT_NO_THROW(RegisterWindowClass(windowClass));
    WNDCLASSEXW info{};
    info.cbSize = sizeof info;
    EXPECT_TRUE(GetClassInfoExW(GetModuleHandleW(nullptr), kClass, &info));
}

} // namespace
} // namespace sigilbox
