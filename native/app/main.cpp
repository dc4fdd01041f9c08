#include <unistd.h>

#include <cstdlib>

#include "app/run.hpp"

int main(int, char** argv) {
  // The text recogniser's OpenMP reads its thread limit once, when the library loads: its own worker
  // threads spin on every core for no gain while a game needs them. Start again with the limit set.
  if (!std::getenv("OMP_THREAD_LIMIT")) {
    ::setenv("OMP_THREAD_LIMIT", "1", 1);
    ::execv("/proc/self/exe", argv);  // on failure, go on without it
  }
  vorn::run();
}
