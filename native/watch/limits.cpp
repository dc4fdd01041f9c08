/*
 * Holds the one program-wide set of limits, replaced as a whole.
 */
#include "watch/limits.hpp"

namespace vorn::watch {

namespace {
Limits current;
}

const Limits& limits() { return current; }
void set_limits(const Limits& limits) { current = limits; }

}  // namespace vorn::watch
