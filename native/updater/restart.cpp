/*
 * Replaces the running process image with a fresh start of an executable, and reads the path and
 * arguments for that from /proc. restart runs the registered releases, flushes the output, marks
 * descriptors close-on-exec and then calls execve, which keeps the process id. on_restart and
 * restart share the release list under one mutex, so a release must not itself call on_restart.
 */
#include "updater/restart.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>

#include "core/files.hpp"
#include "core/log.hpp"

extern char** environ;

namespace vorn::updater {

namespace {

std::mutex releases_lock;
std::vector<std::function<void()>>& releases() {
  static std::vector<std::function<void()>> list;
  return list;
}

void close_on_exec_everything() {
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return;
  int own = ::dirfd(dir);
  while (auto* entry = ::readdir(dir)) {
    char* end = nullptr;
    long fd = std::strtol(entry->d_name, &end, 10);
    // Skips "." and "..", which are not numbers, the standard streams 0 to 2, which the new image
    // keeps, and the descriptor this listing reads from.
    if (*end != '\0' || fd <= 2 || fd == own) continue;
    int flags = ::fcntl(static_cast<int>(fd), F_GETFD);
    if (flags >= 0) ::fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
  }
  ::closedir(dir);
}

}  // namespace

void on_restart(std::function<void()> release) {
  std::lock_guard guard(releases_lock);
  releases().push_back(std::move(release));
}

Status restart(const std::filesystem::path& executable, const std::vector<std::string>& arguments) {
  {
    std::lock_guard guard(releases_lock);
    // The list is not emptied, so after a failed exec another restart runs every release again.
    for (auto& release : releases()) release();
  }
  log::info("vorn_lib::updater", "restarting {}", executable.string());
  // Only the program's own output: flushing every stream waits for each one's lock, and a library's
  // reader thread blocked on its socket stream holds that lock for good, so the restart never came.
  std::fflush(stdout);
  std::fflush(stderr);
  close_on_exec_everything();
  std::vector<char*> argv;
  for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  if (argv.empty()) argv.push_back(const_cast<char*>(executable.c_str()));
  argv.push_back(nullptr);
  ::execve(executable.c_str(), argv.data(), environ);
  return fail("cannot start " + executable.string() + ": " + files::os_error_text(errno));
}

std::filesystem::path own_executable() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : path;
}

std::vector<std::string> own_command_line() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), {});
  std::vector<std::string> args;
  size_t start = 0;
  while (start < all.size()) {
    auto end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    // Each argument ends in a NUL, and empty ones are kept: the bytes a, NUL, NUL, b, NUL give
    // "a", "" and "b".
    args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

}  // namespace vorn::updater
