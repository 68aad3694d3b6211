// Ctrl-C, SIGTERM and SIGHUP as a request to stop: the commands that run
// conversions cancel them through the engine, since the tools run in
// process groups of their own and do not see the signal.
#pragma once

namespace vexa::hosts {
class Wakeup;
}  // namespace vexa::hosts

namespace vexa::cli {

// Installs the handlers; a signal from then on sets the request.
void catchStopSignals();
// True once a stop was requested.
bool stopRequested();
// The exit status of a command stopped by a signal: 128 plus its number,
// as a shell reports a process the signal ended (130 for Ctrl-C, 143 for
// SIGTERM).
int stoppedStatus();

// A stop request from now on also wakes `wakeup` (none: nothing to wake).
void wakeOnStop(hosts::Wakeup* wakeup);

}  // namespace vexa::cli
