/*
 * Decides by a file lock which process is the first instance, and passes later launches to it as
 * JSON over a UNIX socket. claim() checks the folder, then either takes the lock and listens, or
 * connects through hand_over(), sends the launch and waits for a reply that starts with "ok".
 * serve() answers those connections on a thread. The lock settles who owns the name and the socket
 * only carries messages, so the socket file is created and removed only while the lock is held.
 */
#include "platform/linux/single_instance.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "core/files.hpp"
#include "core/json.hpp"
#include "core/log.hpp"

namespace vorn::platform {

namespace fs = std::filesystem;

namespace {

constexpr size_t kMessageLimit = size_t{64} * 1024;
constexpr int kConnectTries = 10;
constexpr auto kConnectPause = std::chrono::milliseconds(100);
constexpr int kTimeoutSeconds = 2;

// Closes its descriptor on every way out of a scope. The move operations leave -1 behind, so one
// descriptor is never closed twice; declaring them also rules out copies.
struct Fd {
  int fd = -1;
  explicit Fd(int f = -1) : fd(f) {}
  Fd(Fd&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      if (fd >= 0) ::close(fd);
      fd = std::exchange(o.fd, -1);
    }
    return *this;
  }
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  int release() { return std::exchange(fd, -1); }
};

// The folder must be ours alone: a directory (not a link), owned by us, closed to others.
Status check_private(const fs::path& folder) {
  struct stat info {};
  // lstat, unlike stat, reports a link itself, so a link to a good folder fails the directory test
  // below.
  if (::lstat(folder.c_str(), &info) != 0) return fail(folder.string() + ": " + files::os_error_text(errno));
  // Any permission bit for group or others refuses the folder: 0700 & 077 is 0, while 0750 & 077
  // leaves 050.
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid() || (info.st_mode & 077) != 0)
    return fail(folder.string() + " is not a private folder of this user");
  return ok();
}

Result<fs::path> instance_folder(const std::optional<fs::path>& folder) {
  if (folder && !folder->empty()) {
    VORN_CHECK(check_private(*folder));
    return *folder;
  }
  fs::path fallback = "/tmp/talvenix-" + std::to_string(::getuid());
  // A folder left by an earlier launch is fine, but anyone may create names in /tmp, so
  // check_private() decides in both cases.
  if (::mkdir(fallback.c_str(), 0700) != 0 && errno != EEXIST)
    return fail(fallback.string() + ": " + files::os_error_text(errno));
  VORN_CHECK(check_private(fallback));
  return fallback;
}

Result<sockaddr_un> address_of(const fs::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path needs room for its closing zero, which the zeroed struct supplies: with the 108 bytes
  // of Linux, 107 characters fit and 108 are refused.
  if (path.native().size() >= sizeof address.sun_path) return fail("socket path too long: " + path.string());
  std::memcpy(address.sun_path, path.c_str(), path.native().size());
  return address;
}

bool same_user(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  // The kernel fills in the peer's user, not the peer itself. A failed query counts as another
  // user.
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
}

void set_timeouts(int fd) {
  // The limit holds for each send or recv, not for the whole exchange; when it passes, the call
  // fails and write_all() or read_message() gives up.
  timeval timeout{kTimeoutSeconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    // send may take only part of the text, hence the loop. MSG_NOSIGNAL turns a peer that has gone
    // into an error return instead of a SIGPIPE that could end the process.
    ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Reads until the peer stops writing (or a line feed, or the limit).
std::optional<std::string> read_message(int fd) {
  std::string text;
  char chunk[4096];
  // The limit is tested before each read, so the last chunk may pass it: 65535 bytes held plus
  // 4096 read gives 69631.
  while (text.size() < kMessageLimit) {
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n < 0) return std::nullopt;
    // A peer that closes without writing yields an empty string; nullopt is kept for errors and
    // timeouts.
    if (n == 0) break;
    text.append(chunk, static_cast<size_t>(n));
    if (text.find('\n') != std::string::npos) break;
  }
  return text;
}

// Only NoConnection is worth another try, as the lock holder may not be listening yet; NoAnswer
// ends the attempts in claim().
enum class HandOver { Done, NoAnswer, NoConnection };

// Hands the launch to the running instance.
HandOver hand_over(const sockaddr_un& address, const Launch& launch) {
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.fd < 0) return HandOver::NoConnection;
  if (::connect(fd.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return HandOver::NoConnection;
  if (!same_user(fd.fd)) {
    log::warn("vorn_lib", "the single-instance socket belongs to another user; ignored");
    return HandOver::NoAnswer;
  }
  set_timeouts(fd.fd);
  std::string message = jsonx::dump(json{{"cwd", launch.cwd}, {"args", launch.args}}) + "\n";
  if (!write_all(fd.fd, message)) return HandOver::NoAnswer;
  ::shutdown(fd.fd, SHUT_WR);
  auto reply = read_message(fd.fd);
  return reply && reply->starts_with("ok") ? HandOver::Done : HandOver::NoAnswer;
}

}  // namespace

std::optional<fs::path> runtime_folder() {
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  if (!dir || !*dir) return std::nullopt;
  return fs::path(dir);
}

struct SingleInstance::Server {
  std::thread thread;
};

Result<std::unique_ptr<SingleInstance>> SingleInstance::claim(const std::optional<fs::path>& folder,
                                                              const std::string& name, const Launch& launch) {
  fs::path base = VORN_TRY(instance_folder(folder));
  std::unique_ptr<SingleInstance> self(new SingleInstance());
  self->socket_path_ = base / (name + ".sock");
  auto address = VORN_TRY(address_of(self->socket_path_));

  fs::path lock_path = base / (name + ".lock");
  // O_CLOEXEC matters for the lock itself: a child program that inherited the descriptor would
  // keep the lock after this process ended.
  Fd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (lock.fd < 0) return fail(lock_path.string() + ": " + files::os_error_text(errno));

  // The kernel drops the lock when its holder ends, even by a crash, so the lock file can stay on
  // disk without blocking the next start.
  if (::flock(lock.fd, LOCK_EX | LOCK_NB) == 0) {
    // Ours: a socket left by a crashed instance is stale.
    ::unlink(self->socket_path_.c_str());
    Fd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (listener.fd < 0) return fail("socket: " + files::os_error_text(errno));
    // bind creates the socket file with 0777 less the umask, here 0600. The umask belongs to the
    // whole process, so it is put back at once.
    mode_t previous = ::umask(0177);
    int bound = ::bind(listener.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::umask(previous);
    if (bound != 0) return fail(self->socket_path_.string() + ": " + files::os_error_text(errno));
    if (::listen(listener.fd, 8) != 0) return fail("listen: " + files::os_error_text(errno));
    // Ownership moves only after listen has succeeded; on the failures above, the Fd destructors
    // close both descriptors and so free the lock.
    self->lock_fd_ = lock.release();
    self->listen_fd_ = listener.release();
    self->outcome_ = Outcome::First;
    return self;
  }

  // Another instance holds the lock; it may not be listening yet, so try for a moment.
  for (int attempt = 0; attempt < kConnectTries; ++attempt) {
    auto handed = hand_over(address, launch);
    if (handed == HandOver::Done) {
      self->outcome_ = Outcome::HandedOver;
      return self;
    }
    if (handed == HandOver::NoAnswer) break;
    std::this_thread::sleep_for(kConnectPause);
  }
  self->outcome_ = Outcome::Unreachable;
  return self;
}

SingleInstance::~SingleInstance() {
  // Wakes the thread blocked in accept4, which then returns. The join waits for a running
  // on_launch too, so the object must not be destroyed from inside that callback.
  if (listen_fd_ >= 0) ::shutdown(listen_fd_, SHUT_RDWR);
  if (server_ && server_->thread.joinable()) server_->thread.join();
  if (listen_fd_ >= 0) {
    ::unlink(socket_path_.c_str());
    ::close(listen_fd_);
  }
  // Released last: once the lock is free, a new instance may bind the same path, and a later
  // unlink would remove its socket.
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

void SingleInstance::serve(std::function<void(Launch)> on_launch) {
  // Does nothing unless claim() made this the first instance, nor on a second call.
  if (listen_fd_ < 0 || server_) return;
  server_ = std::make_unique<Server>();
  int listener = listen_fd_;
  server_->thread = std::thread([listener, on_launch = std::move(on_launch)] {
    while (true) {
      Fd client(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
      if (client.fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;  // shut down
      }
      if (!same_user(client.fd)) continue;
      set_timeouts(client.fd);
      auto text = read_message(client.fd);
      if (!text) continue;
      Launch launch;
      // A field that is missing or of the wrong type stays empty; the launch is still acknowledged
      // and passed on.
      if (auto parsed = jsonx::parse(*text); parsed && parsed->is_object()) {
        if (auto cwd = parsed->find("cwd"); cwd != parsed->end() && cwd->is_string()) launch.cwd = *cwd;
        if (auto args = parsed->find("args"); args != parsed->end() && args->is_array())
          for (const auto& a : *args)
            if (a.is_string()) launch.args.push_back(a);
      }
      // Answered before the callback runs, so a slow on_launch does not use up the sender's
      // timeout.
      write_all(client.fd, "ok\n");
      on_launch(std::move(launch));
    }
  });
}

}  // namespace vorn::platform
