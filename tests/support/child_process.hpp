#pragma once
// Real child processes for tests of crashes, locks and races between processes.

#include <sys/types.h>

#include <functional>

namespace bk::test {

// A forked child that runs `body` and exits with its return value (or 99 when it
// throws). The child never returns into the test framework.
class Child {
 public:
  explicit Child(std::function<int()> body);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  // Waits and returns the exit status, or -signal when the child was killed.
  int wait();
  void kill_now();  // SIGKILL, then reap

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
};

// A pipe to tell a parent that a child reached a point, and to wait for it.
class Signal {
 public:
  Signal();
  ~Signal();
  void notify();                 // in the child
  bool wait(int timeout_ms);     // in the parent; false on timeout
  void close_write_end();

 private:
  int fds_[2] = {-1, -1};
};

}  // namespace bk::test
