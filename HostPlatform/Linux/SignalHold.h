// The signals that would end kbolt while it owns a real controller, held so that none ends
// it in the middle of a call: one taken mid-transaction would leave the controller claimed
// (every later call refused) and the host configuration as the driver set it. A held
// signal is acted on between calls, after the call's event is written: the output flushed,
// the board put back, then the process ends as the signal's default action would (its exit
// status is the signal's).
//
// Held (blocked): every signal whose default action ends the process and that a process
// may block, SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGALRM, SIGUSR1 and the rest.
// The ones a fault raises (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS) and SIGABRT
// cannot be held; they run the restore and then take their default action.
// SIGKILL and SIGSTOP cannot be caught at all: kbolt reset puts the controller back then.
//
// Process-wide: one hold at a time.
#pragma once

#include <csignal>

namespace kbolt::linuxhw {

// The set held.
sigset_t HeldSignals();
// "SIGINT", or "signal 40".
const char *SignalName(int signal, char (&buffer)[16]);

class SignalHold {
 public:
  // Blocks the held set and installs `restore`, which must be async-signal-safe, to run
  // before any signal ends the process where one is let through (LetThrough, Stop).
  static void Start(void (*restore)());
  static bool Started();
  // The lowest held signal that is pending, or 0.
  static int Pending();
  // Ends the process by `signal`: standard output and error flushed, restore run, then
  // the signal delivered with its default action.
  [[noreturn]] static void EndBy(int signal);
  // The mask and handlers as before Start. A signal that came meanwhile ends the process
  // here, as EndBy does.
  static void Stop();

  // While one lives, held signals are let through (a wait for input, with nothing of the
  // controller in flight): one that comes runs restore and ends the process. Nothing
  // when no hold is started.
  class LetThrough {
   public:
    LetThrough();
    ~LetThrough();
    LetThrough(const LetThrough &) = delete;
    LetThrough &operator=(const LetThrough &) = delete;

   private:
    bool active_ = false;
  };
};

}  // namespace kbolt::linuxhw
