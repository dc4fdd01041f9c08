/*
 * The constructor binds, listens and starts one thread; that thread runs serve, which accepts
 * connections one at a time, hands each to handle and closes it afterwards. The test thread asks
 * for the port or url and gets copies of what was recorded; lock_ guards requests_ and
 * connections_, which both threads touch. Stopping goes through a pipe: the destructor writes one
 * byte that is left unread, so every later poll on the read end wakes too. A Silent or StallBody
 * reply occupies the thread until the destructor runs, so no further connection is served after
 * it.
 */
#pragma once
// A loopback stand-in for AnkiConnect: a small HTTP/1.1 server on 127.0.0.1 and an ephemeral port that
// answers each connection with the next scripted reply and records what it received.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vorn::anki::testing {

class AnkiConnectDouble {
 public:
  enum class Mode {
    Answer,     // a whole reply, then the connection closes
    Silent,     // reads the request and never answers
    StallBody,  // sends the head and part of the body, then nothing more
  };
  struct Reply {
    int status = 200;
    std::string body;
    Mode mode = Mode::Answer;
    std::string extra_headers = "";  // whole lines, each ending in \r\n
  };
  struct Request {
    std::string method, target;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
  };

  // Replies go to successive connections; the last one repeats. Port 0: an ephemeral one.
  explicit AnkiConnectDouble(std::vector<Reply> script, int port = 0) : script_(std::move(script)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    socklen_t length = sizeof address;
    int one = 1;
    if (listener_ >= 0) ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The chain stops at the first call that fails. getsockname overwrites address with the bound
    // one, which is how a requested port 0 turns into the real number read below.
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 8) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe2(stop_, O_CLOEXEC) != 0) {
      // A constructor that throws gets no destructor call, so the socket has to be closed here.
      if (listener_ >= 0) ::close(listener_);
      throw std::runtime_error("cannot start the AnkiConnect double");
    }
    port_ = ntohs(address.sin_port);
    // Started last, because serve uses listener_ and stop_ from its first poll.
    thread_ = std::thread([this] { serve(); });
  }
  ~AnkiConnectDouble() {
    (void)!::write(stop_[1], "x", 1);
    // The join comes before the closes, so the thread never polls a closed descriptor.
    thread_.join();
    for (int fd : {listener_, stop_[0], stop_[1]}) ::close(fd);
  }
  AnkiConnectDouble(const AnkiConnectDouble&) = delete;
  AnkiConnectDouble& operator=(const AnkiConnectDouble&) = delete;

  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<Request> requests() const {
    std::lock_guard guard(lock_);
    return requests_;
  }
  int connections() const {
    std::lock_guard guard(lock_);
    return connections_;
  }

  // A port on which nothing listens: bound, then closed again.
  static int closed_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zeroed sin_port lets the kernel choose a free port.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bool named = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                 ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    if (fd >= 0) ::close(fd);
    // Unnamed, the port would read as 0, and a test of a refused connection would test something else.
    if (!named) throw std::runtime_error("cannot find a closed loopback port");
    return ntohs(address.sin_port);
  }

 private:
  // Waits for `fd` to be readable; false when the double is stopping.
  bool wait_readable(int fd) {
    // Both descriptors are polled without a timeout. A negative result, such as an interrupting
    // signal, just repeats the call; when both are ready, stopping wins over the data.
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    while (::poll(fds, 2, -1) < 0) {
    }
    return !(fds[1].revents & POLLIN);
  }

  // Watches the pipe alone, so a client that hangs up does not end the wait.
  void wait_for_stop() {
    pollfd fds[1] = {{stop_[0], POLLIN, 0}};
    while (::poll(fds, 1, -1) < 0) {
    }
  }

  void serve() {
    size_t next = 0;
    while (wait_readable(listener_)) {
      int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      {
        std::lock_guard guard(lock_);
        // Counted before anything is read, so connections() can exceed the number of recorded
        // requests.
        ++connections_;
      }
      // The script needs at least one reply. With two, connections one to four get the entries 0,
      // 1, 1, 1.
      const Reply& reply = script_.at(std::min(next++, script_.size() - 1));
      bool stopping = !handle(client, reply);
      ::close(client);
      if (stopping) return;
    }
  }

  // False when the double began stopping while holding the connection.
  bool handle(int client, const Reply& reply) {
    std::string data;
    size_t head_end = std::string::npos;
    size_t wanted = 0;
    char buffer[65536];
    for (;;) {
      // The 4 is the length of the blank-line terminator. With a head of 100 bytes and a
      // Content-Length of 20, reading ends at 124 bytes; without that header wanted stays 0 and
      // the head alone is enough.
      if (head_end != std::string::npos && data.size() >= head_end + 4 + wanted) break;
      if (!wait_readable(client)) return false;
      ssize_t n = ::read(client, buffer, sizeof buffer);
      // The client closed early or the read failed: nothing is answered, and serve goes on to the
      // next connection.
      if (n <= 0) return true;
      data.append(buffer, static_cast<size_t>(n));
      // Searches all the data so far, so a terminator split between two reads is still found; once
      // it is found, the head is not parsed again.
      if (head_end == std::string::npos && (head_end = data.find("\r\n\r\n")) != std::string::npos) {
        Request request = parse_head(data.substr(0, head_end));
        if (auto it = request.headers.find("content-length"); it != request.headers.end())
          wanted = std::stoul(it->second);
        std::lock_guard guard(lock_);
        requests_.push_back(std::move(request));
      }
    }
    {
      std::lock_guard guard(lock_);
      // The last entry belongs to this connection because one thread serves them in turn. Until
      // here a test can see the request with an empty body.
      requests_.back().body = data.substr(head_end + 4, wanted);
    }
    switch (reply.mode) {
      case Mode::Silent:
        wait_for_stop();
        return false;
      case Mode::StallBody: {
        // Announces 100 bytes more than it sends: a body of 20 bytes is declared as 120, which
        // keeps the client waiting. The scripted status and extra headers are not used here.
        std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                           std::to_string(reply.body.size() + 100) + "\r\n\r\n" + reply.body;
        send_all(client, head);
        wait_for_stop();
        return false;
      }
      case Mode::Answer:
        send_all(client, "HTTP/1.1 " + std::to_string(reply.status) + " Status\r\nContent-Type: application/json\r\n" +
                             reply.extra_headers + "Content-Length: " + std::to_string(reply.body.size()) +
                             "\r\nConnection: close\r\n\r\n" + reply.body);
        return true;
    }
    return true;
  }

  static Request parse_head(const std::string& head) {
    Request request;
    size_t line_end = head.find("\r\n");
    std::string first = head.substr(0, line_end);
    size_t space = first.find(' ');
    request.method = first.substr(0, space);
    // Takes what lies between the first and the last space: in "POST / HTTP/1.1" these are at 4
    // and 6, which leaves "/".
    request.target = first.substr(space + 1, first.rfind(' ') - space - 1);
    size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
    while (pos < head.size()) {
      size_t end = head.find("\r\n", pos);
      if (end == std::string::npos) end = head.size();
      std::string line = head.substr(pos, end - pos);
      if (size_t colon = line.find(':'); colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        std::string value = line.substr(colon + 1);
        // For a value that is empty or all spaces the search gives npos, and erase then clears it
        // whole.
        value.erase(0, value.find_first_not_of(' '));
        request.headers[name] = value;
      }
      pos = end + 2;
    }
    return request;
  }

  static void send_all(int fd, std::string_view data) {
    while (!data.empty()) {
      // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
      // SIGPIPE that would end the test process. A partial send continues with the rest.
      ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      data.remove_prefix(static_cast<size_t>(n));
    }
  }

  std::vector<Reply> script_;
  int listener_ = -1;
  int stop_[2] = {-1, -1};
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex lock_;
  std::vector<Request> requests_;
  int connections_ = 0;
};

}  // namespace vorn::anki::testing
