/*
 * Checks that GuardedCall returns true when its callable finishes and false when it throws, and
 * where the exception goes. An installed handler gets it; without one, the default message
 * function gets its text. Both are process-wide slots, so the fixture sets them before each test
 * and resets them afterwards.
 */
#include "base/UnhandledException.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace sigilbox {
namespace {

// One list for the whole process, so that the plain function below can reach it without an object.
std::vector<std::string>& ShownMessages() {
    static std::vector<std::string> messages;
    return messages;
}

void RecordMessage(const std::string& utf8Message) noexcept {
    ShownMessages().push_back(utf8Message);
}

// Runs each case with no handler and the recording default message installed, and puts both slots back after.
class UnhandledExceptionTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = SetUnhandledExceptionHandler(nullptr);
        SetDefaultExceptionMessage(&RecordMessage);
        // The list outlives each test, so messages from an earlier one must go.
        ShownMessages().clear();
    }
    void TearDown() override {
        SetDefaultExceptionMessage(nullptr);
        SetUnhandledExceptionHandler(previous_);
    }

private:
    UnhandledExceptionHandler previous_ = nullptr;
};

TEST_F(UnhandledExceptionTest, WithoutAHandlerTheDefaultMessageShowsWhatFailed) {
    EXPECT_FALSE(GuardedCall([] { throw std::runtime_error("Datei fehlt"); }));
    // An int carries no what() text, so the fixed "Unbekannter Fehler" is expected for it.
    EXPECT_FALSE(GuardedCall([] { throw 42; }));
    EXPECT_TRUE(GuardedCall([] {}));
    EXPECT_EQ(ShownMessages(), (std::vector<std::string>{"Datei fehlt", "Unbekannter Fehler"}));
}

TEST_F(UnhandledExceptionTest, AnInstalledHandlerTakesTheExceptionInsteadOfTheMessage) {
    // Static, so the lambda can count without a capture; set to zero again below in case the test
    // is repeated in one process.
    static int handled = 0;
    handled = 0;
    SetUnhandledExceptionHandler([](std::exception_ptr) { ++handled; });
    EXPECT_FALSE(GuardedCall([] { throw std::logic_error("x"); }));
    EXPECT_EQ(handled, 1);
    EXPECT_TRUE(ShownMessages().empty());
}

TEST_F(UnhandledExceptionTest, AFailingHandlerDoesNotEscapeTheGuard) {
    SetUnhandledExceptionHandler([](std::exception_ptr) { throw std::runtime_error("handler failed"); });
    EXPECT_FALSE(GuardedCall([] { throw std::runtime_error("first"); }));
}

} // namespace
} // namespace sigilbox
