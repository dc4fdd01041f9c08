#pragma once
// The calling thread's share of the CPU when others want it too. Linux keeps a nice value per thread and
// a new thread starts with its creator's, so the helpers a lowered thread starts afterwards are lowered
// too. Without privileges a thread once lowered cannot be raised again: lower only threads that do
// nothing else afterwards.
#include "core/result.hpp"

namespace vorn {

// A Lens's read: one step below normal, so a game at normal priority keeps the larger share of a core
// both want, yet the read is never starved by it. The pages' web processes, which draw the Lens while
// it reads, run at this level too: the Lens's own drawing never outranks the read it shows.
inline constexpr int kReadNice = 1;

// Sets the calling thread's nice value to `nice` (0 normal, 19 lowest) unless it is already as low.
Status lower_this_thread_priority(int nice);

// Puts the calling thread at the read's priority. Every thread that works on a Lens's read calls it
// once as it starts: the read's own and each helper an engine starts to read lines in parallel.
Status take_read_priority();

// Lowers every thread of the process `pid` to `nice`, leaving those already as low.
Status lower_process_priority(int pid, int nice);

// The calling thread's nice value.
Result<int> this_thread_nice();

}  // namespace vorn
