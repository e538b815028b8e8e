// A Unix-socket listener for the tests of the stream transport: it listens at a
// path of its own in this process's temporary directory, accepts with a bounded
// wait, and closes every connection it holds when it goes.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testutil/testutil.h"

namespace zelo::rpc {

class unixListener {
 public:
  // Listens at once; backlog is the queue's length handed to listen(2).
  explicit unixListener(int backlog) : backlog_(backlog) {
    static std::atomic<int> n{0};
    path_ = testutil::TempPath("zelo-rpc-" + std::to_string(n++) + ".sock");
    listen();
  }
  ~unixListener() {
    stop();
    for (int fd : fds_) ::close(fd);
  }
  unixListener(const unixListener&) = delete;
  unixListener& operator=(const unixListener&) = delete;

  const std::string& path() const { return path_; }

  // Listens (again) at the path.
  void listen() {
    ::unlink(path_.c_str());
    lfd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr = address();
    EXPECT_EQ(::bind(lfd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(lfd_, backlog_), 0);
  }
  // Ends the listener and removes its path: dials waiting on it fail.
  void stop() {
    if (lfd_ >= 0) ::close(lfd_);
    lfd_ = -1;
    ::unlink(path_.c_str());
  }

  // The next connection; -1 when none comes within the bound.
  int accept() {
    pollfd p{lfd_, POLLIN, 0};
    if (::poll(&p, 1, 10000) != 1) return -1;
    int fd = ::accept4(lfd_, nullptr, nullptr, SOCK_CLOEXEC);
    keep(fd);
    return fd;
  }

 protected:
  sockaddr_un address() const {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path_.c_str(), path_.size() + 1);
    return addr;
  }
  // Hands fd to the listener, which closes it when it goes.
  void keep(int fd) { fds_.push_back(fd); }

 private:
  std::string path_;
  int backlog_;
  int lfd_ = -1;
  std::vector<int> fds_;
};

}  // namespace zelo::rpc
