#include "core/crash_trace.hpp"

#include <execinfo.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

namespace vorn::crash_trace {

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL};

// Only calls that are safe in a signal handler and need no heap: the heap may be what broke.
void write_text(const char* text) { (void)!::write(STDERR_FILENO, text, std::strlen(text)); }

void on_fatal_signal(int signal) {
  char number[12];
  int at = sizeof number - 1;
  number[at] = '\0';
  for (unsigned n = unsigned(signal); n > 0 || at == sizeof number - 1; n /= 10) number[--at] = char('0' + n % 10);
  write_text("fatal signal ");
  write_text(number + at);
  write_text(" (");
  write_text(sigabbrev_np(signal) ? sigabbrev_np(signal) : "?");
  write_text("), the stack:\n");
  void* frames[64];
  backtrace_symbols_fd(frames, backtrace(frames, 64), STDERR_FILENO);
  // The handler was reset on entry: raised again, the signal ends the program as it would have.
  std::raise(signal);
}

}  // namespace

void install() {
  // The unwinder loads on its first use, which allocates: that happens here, not in a broken heap.
  void* frame[1];
  (void)backtrace(frame, 1);
  struct sigaction action {};
  action.sa_handler = on_fatal_signal;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int signal : kFatalSignals) sigaction(signal, &action, nullptr);
}

}  // namespace vorn::crash_trace
