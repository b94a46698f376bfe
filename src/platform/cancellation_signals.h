// Cancellation of a running command by SIGINT or SIGTERM.
#pragma once

namespace orvane {

// From now on the first SIGINT or SIGTERM asks for cancellation; a second
// signal of the same kind gets its default action and ends the process at
// once. A signal the caller had set to be ignored stays ignored.
void cancel_on_interrupt_or_terminate();

// Whether cancellation has been asked for. Safe to call at any time.
bool cancellation_requested();

}  // namespace orvane
