// Cancellation of a running command by SIGINT or SIGTERM, and a sleep that
// such a signal ends at once.
#pragma once

namespace orvane {

// From now on the first SIGINT or SIGTERM asks for cancellation; a second
// signal of the same kind gets its default action and ends the process at
// once. A signal the caller had set to be ignored stays ignored.
void cancel_on_interrupt_or_terminate();

// Whether cancellation has been asked for. Safe to call at any time.
bool cancellation_requested();

// Blocks for `seconds` on the monotonic clock, or until cancellation is asked
// for, whichever comes first. No periodic wake-ups in between. Once watching
// has begun, a request that came before the call, even just before it, ends
// it at once.
void sleep_unless_cancelled(double seconds);

}  // namespace orvane
