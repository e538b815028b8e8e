/*
 * Helps tests decode hex fixtures, build paths, run child processes and consult reference scripts.
 * Run feeds a child's stdin and collects both outputs through pipes; Oracle uses it to run a Node
 * script from the source tree. Bad fixtures and failing oracles abort the test binary instead of
 * returning an error.
 */
#include "testutil/testutil.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#ifndef ZELO_SOURCE_DIR
#error "testutil needs ZELO_SOURCE_DIR"
#endif

namespace zelo::testutil {

Bytes Unhex(std::string_view text) {
  std::string digits;
  // The prefix is taken off only at the very start; whitespace may then stand anywhere, so "0x12
  // 34" gives the bytes 12 and 34.
  if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
  for (char c : text) {
    if (!std::isspace(static_cast<unsigned char>(c))) digits += c;
  }
  Bytes out;
  if (!base::DecodeHex(digits, out)) {
    std::fprintf(stderr, "testutil::Unhex: bad fixture text %.40s\n", digits.c_str());
    std::abort();
  }
  return out;
}

std::string SourcePath(std::string_view relative) {
  return std::string(ZELO_SOURCE_DIR) + "/" + std::string(relative);
}

std::string BinaryPath(std::string_view relative) {
  return std::string(ZELO_BINARY_DIR) + "/" + std::string(relative);
}

// Only builds the name and creates nothing; the process id keeps concurrent test processes apart,
// while one name within a process gives one path.
std::string TempPath(std::string_view name) {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = tmp && *tmp ? tmp : "/tmp";
  return dir + "/" + std::string(name) + "." + std::to_string(::getpid());
}

ProcessResult Run(const std::vector<std::string>& argv, std::string_view stdin_text) {
  int in[2], out[2], err[2];
  // dup2 leaves close-on-exec off its copies, so the program keeps these pipes only as descriptors
  // 0 to 2; an inherited in[1] would keep it from seeing end of input.
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) std::abort();
  pid_t pid = fork();
  if (pid < 0) std::abort();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    std::fprintf(stderr, "exec %s failed\n", args[0]);
    // _exit skips the exit handlers and stdio buffers copied from the parent.
    _exit(127);
  }
  close(in[0]);
  // While the parent held this write end, its reads would never reach end of file.
  close(out[1]);
  close(err[1]);
  // A child that exits early then makes write fail instead of killing the test; the setting stays
  // for the whole process.
  signal(SIGPIPE, SIG_IGN);

  ProcessResult result;
  std::size_t written = 0;
  int in_fd = in[1];
  if (stdin_text.empty()) close(in_fd), in_fd = -1;
  bool out_open = true, err_open = true;
  char buf[65536];
  while (out_open || err_open || in_fd >= 0) {
    pollfd fds[3];
    int n = 0;
    if (out_open) fds[n++] = {out[0], POLLIN, 0};
    if (err_open) fds[n++] = {err[0], POLLIN, 0};
    if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
    if (poll(fds, n, -1) < 0) continue;
    for (int i = 0; i < n; ++i) {
      if (!fds[i].revents) continue;
      if (fds[i].fd == in_fd) {
        ssize_t w = write(in_fd, stdin_text.data() + written, stdin_text.size() - written);
        if (w > 0) written += static_cast<std::size_t>(w);
        if (w < 0 || written == stdin_text.size()) close(in_fd), in_fd = -1;
        continue;
      }
      ssize_t r = read(fds[i].fd, buf, sizeof buf);
      if (r <= 0) {
        if (fds[i].fd == out[0]) out_open = false; else err_open = false;
      } else {
        (fds[i].fd == out[0] ? result.out : result.err).append(buf, static_cast<std::size_t>(r));
      }
    }
  }
  close(out[0]);
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by signal 9 gives 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

std::optional<std::string> Oracle(std::string_view script, const std::vector<std::string>& args,
                                  std::string_view stdin_text) {
  namespace fs = std::filesystem;
  std::string dir = SourcePath("tools/oracle");
  // Without a working node the caller gets nullopt; node without the installed packages is a
  // set-up error and aborts.
  ProcessResult probe = Run({"node", "--version"});
  if (probe.status != 0) return std::nullopt;
  if (!fs::exists(dir + "/node_modules/@noble")) {
    std::fprintf(stderr, "the test oracles are not installed: run scripts/setup\n");
    std::abort();
  }
  std::vector<std::string> argv = {"node", dir + "/" + std::string(script)};
  argv.insert(argv.end(), args.begin(), args.end());
  ProcessResult r = Run(argv, stdin_text);
  if (r.status != 0) {
    std::fprintf(stderr, "oracle %.*s failed (%d): %s\n", static_cast<int>(script.size()), script.data(),
                 r.status, r.err.c_str());
    std::abort();
  }
  return r.out;
}

}  // namespace zelo::testutil
