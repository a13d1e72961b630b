/*
 * Accepts the assistant's arguments and returns at once, with no effect.
 */
#include "crash/SendAssistant.h"

namespace sigilbox::crash {

void RunSendAssistant(const SendAssistantArgs& args) {
    (void)args;
}

} // namespace sigilbox::crash
