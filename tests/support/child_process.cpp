#include "support/child_process.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

namespace bk::test {

Child::Child(std::function<int()> body) {
  std::fflush(nullptr);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    int code = 99;
    try {
      code = body();
    } catch (...) {
      code = 99;
    }
    std::fflush(nullptr);
    _exit(code);
  }
}

Child::~Child() {
  if (!reaped_) kill_now();
}

int Child::wait() {
  if (!reaped_) {
    int st = 0;
    while (waitpid(pid_, &st, 0) < 0) {
    }
    reaped_ = true;
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : WIFSIGNALED(st) ? -WTERMSIG(st) : -1000;
  }
  return status_;
}

void Child::kill_now() {
  if (reaped_) return;
  ::kill(pid_, SIGKILL);
  wait();
}

Signal::Signal() {
  if (pipe(fds_) != 0) throw std::runtime_error("pipe failed");
}

Signal::~Signal() {
  for (int fd : fds_)
    if (fd >= 0) close(fd);
}

void Signal::notify() {
  char c = 1;
  if (write(fds_[1], &c, 1) != 1) _exit(98);
}

void Signal::close_write_end() {
  if (fds_[1] >= 0) close(fds_[1]);
  fds_[1] = -1;
}

bool Signal::wait(int timeout_ms) {
  pollfd p{fds_[0], POLLIN, 0};
  if (poll(&p, 1, timeout_ms) <= 0) return false;
  char c;
  return read(fds_[0], &c, 1) == 1;
}

}  // namespace bk::test
