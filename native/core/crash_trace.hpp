#pragma once
// A crash says where it happened: on a fatal signal (a bad access, an abort from a broken heap) the
// program writes the signal and its stack to stderr, then ends by that signal as it would have.

namespace vorn::crash_trace {

// Installs the handlers for the whole process. Call once, early, before other threads start.
void install();

}  // namespace vorn::crash_trace
