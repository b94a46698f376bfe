#include "platform/cancellation_signals.h"

#include <csignal>

namespace orvane {
namespace {

volatile std::sig_atomic_t g_cancellation_requested = 0;

extern "C" void request_cancellation(int) {
    g_cancellation_requested = 1;
}

void cancel_on(int signal_number) {
    struct sigaction previous {};
    if (::sigaction(signal_number, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) {
        return;
    }
    struct sigaction action {};
    action.sa_handler = request_cancellation;
    sigemptyset(&action.sa_mask);
    // SA_RESETHAND restores the default action once the handler has run, so
    // a second signal of the same kind ends the process.
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    ::sigaction(signal_number, &action, nullptr);
}

}  // namespace

void cancel_on_interrupt_or_terminate() {
    cancel_on(SIGINT);
    cancel_on(SIGTERM);
}

bool cancellation_requested() {
    return g_cancellation_requested != 0;
}

}  // namespace orvane
