// Cancellation of a running command by SIGINT or SIGTERM, a sleep that such
// a signal ends at once, and the end by SIGINT of a process that answered one.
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

// Once the command has written its final line: where a SIGINT asked for
// cancellation, ends the process by SIGINT, standard output flushed first.
// Returns where none did (SIGTERM alone, or no signal).
//
// A shell that waits for a command typed at the terminal stops its loop or
// script only when that command died of the SIGINT that a Ctrl-C sent to
// both of them; a command that exits as usual is taken to have dealt with
// the interrupt, and the shell goes on. So a SIGINT ends the process by
// SIGINT, after its line; a program that cancels a wait sends SIGTERM and
// gets the command's own exit status.
void end_by_sigint_if_answered();

}  // namespace orvane
