#pragma once
// The calling thread's share of the CPU when others want it too. Linux keeps a nice value per thread and
// a new thread starts with its creator's, so the helpers a lowered thread starts afterwards are lowered
// too. Without privileges a thread once lowered cannot be raised again: lower only threads that do
// nothing else afterwards.
#include "core/result.hpp"

namespace vorn {

// Threads of long background work (reading a picture's text): below the pages' drawing whatever the
// load, yet not so low that a busy desktop starves them.
inline constexpr int kBackgroundNice = 10;

// Sets the calling thread's nice value to `nice` (0 normal, 19 lowest) unless it is already as low.
Status lower_this_thread_priority(int nice);

// The calling thread's nice value.
Result<int> this_thread_nice();

}  // namespace vorn
