/*
 * Catches Ctrl-C for the lifetime of one PromptInterrupt object. The constructor clears the flag
 * before it installs the handler, and the destructor puts back the saved action.
 */
#include <csignal>

#include "tools/kbolt/LineInput.h"

namespace kbolt::cli {
namespace {

volatile std::sig_atomic_t g_interrupted = 0;
struct sigaction g_before {};

extern "C" void NoteInterrupt(int) {
  g_interrupted = 1;
}

}  // namespace

PromptInterrupt::PromptInterrupt() {
  g_interrupted = 0;
  struct sigaction action {};
  action.sa_handler = NoteInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: the read waiting for the line returns
  sigaction(SIGINT, &action, &g_before);
}

PromptInterrupt::~PromptInterrupt() {
  sigaction(SIGINT, &g_before, nullptr);
}

// Reads and clears the flag, so one interrupt is reported once.
bool PromptInterrupt::Take() {
  const bool came = g_interrupted != 0;
  g_interrupted = 0;
  return came;
}

}  // namespace kbolt::cli
