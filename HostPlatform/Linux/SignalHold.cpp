#include "HostPlatform/Linux/SignalHold.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>

namespace kbolt::linuxhw {
namespace {

constexpr int kHeld[] = {SIGHUP,    SIGINT, SIGQUIT, SIGPIPE,   SIGALRM, SIGTERM, SIGUSR1, SIGUSR2,
                         SIGSTKFLT, SIGIO,  SIGPROF, SIGVTALRM, SIGXCPU, SIGXFSZ, SIGPWR};
// Raised by the processor or abort(): blocking them does not hold them.
constexpr int kFaults[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT};
// The handlers found, indexed by signal number (real-time signals included).
constexpr int kSignalSlots = 65;

struct HoldState {
  bool started = false;
  void (*restore)() = nullptr;
  sigset_t previous_mask{};
  struct sigaction previous[kSignalSlots] {};
};
HoldState gHold;

bool Handled(int signal) {
  return signal > 0 && signal < kSignalSlots;
}

template <typename F>
void ForEachHandled(F &&f) {
  for (const int s : kHeld) {
    f(s);
  }
  for (int s = SIGRTMIN; s <= SIGRTMAX && Handled(s); ++s) {
    f(s);
  }
  for (const int s : kFaults) {
    f(s);
  }
}

// Runs with the signal's disposition already back at its default (SA_RESETHAND): put the
// board back, then let the default action happen as the handler returns (a fault recurs
// at the same instruction, a raised signal is delivered).
void OnSignal(int signal) {
  const int saved_errno = errno;
  if (gHold.restore != nullptr) {
    gHold.restore();
  }
  raise(signal);
  errno = saved_errno;
}

void FlushOutput() {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
}

}  // namespace

sigset_t HeldSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int s : kHeld) {
    sigaddset(&set, s);
  }
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) {
    sigaddset(&set, s);
  }
  return set;
}

const char *SignalName(int signal, char (&buffer)[16]) {
  const char *abbreviation = sigabbrev_np(signal);
  if (abbreviation != nullptr) {
    std::snprintf(buffer, sizeof buffer, "SIG%s", abbreviation);
  } else {
    std::snprintf(buffer, sizeof buffer, "signal %d", signal);
  }
  return buffer;
}

void SignalHold::Start(void (*restore)()) {
  if (gHold.started) {
    gHold.restore = restore;
    return;
  }
  const sigset_t held = HeldSignals();
  sigprocmask(SIG_BLOCK, &held, &gHold.previous_mask);
  gHold.restore = restore;
  gHold.started = true;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  action.sa_flags = static_cast<int>(SA_RESETHAND);
  sigfillset(&action.sa_mask);
  ForEachHandled(
      [&](int s) { sigaction(s, &action, &gHold.previous[static_cast<std::size_t>(s)]); });
}

bool SignalHold::Started() {
  return gHold.started;
}

int SignalHold::Pending() {
  if (!gHold.started) {
    return 0;
  }
  sigset_t pending;
  if (sigpending(&pending) != 0) {
    return 0;
  }
  const sigset_t held = HeldSignals();
  for (int s = 1; s < kSignalSlots; ++s) {
    if (sigismember(&held, s) == 1 && sigismember(&pending, s) == 1) {
      return s;
    }
  }
  return 0;
}

void SignalHold::EndBy(int signal) {
  FlushOutput();
  if (gHold.restore != nullptr) {
    gHold.restore();
  }
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigaction(signal, &action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  // A pending signal is delivered as soon as it is unblocked; raise for one that was not.
  raise(signal);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  // A signal whose default action is to be ignored here (none of the held ones).
  _exit(128 + signal);
}

void SignalHold::Stop() {
  if (!gHold.started) {
    return;
  }
  if (const int signal = Pending(); signal != 0) {
    EndBy(signal);
  }
  ForEachHandled(
      [](int s) { sigaction(s, &gHold.previous[static_cast<std::size_t>(s)], nullptr); });
  gHold.started = false;
  gHold.restore = nullptr;
  sigprocmask(SIG_SETMASK, &gHold.previous_mask, nullptr);
}

SignalHold::LetThrough::LetThrough() {
  if (!gHold.started) {
    return;
  }
  FlushOutput();
  active_ = true;
  const sigset_t held = HeldSignals();
  sigprocmask(SIG_UNBLOCK, &held, nullptr);
}

SignalHold::LetThrough::~LetThrough() {
  if (active_) {
    const sigset_t held = HeldSignals();
    sigprocmask(SIG_BLOCK, &held, nullptr);
  }
}

}  // namespace kbolt::linuxhw
