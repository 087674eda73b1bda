#pragma once
// An owned file descriptor, closed when its owner goes away. The descriptor
// type of the operating-system implementation of the file system: the engine
// holds files and folders through the handles of file_system.hpp instead.

#include <utility>

#include "platform/io_result.hpp"

namespace bk::platform {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  explicit operator bool() const { return valid(); }

  // Gives up ownership without closing.
  int release() { return std::exchange(fd_, -1); }
  // Closes the owned descriptor (a close failure is not reported) and owns `fd` instead.
  void reset(int fd = -1);

  // A second descriptor of the same open file (close-on-exec).
  IoResult<UniqueFd> duplicate() const;

 private:
  int fd_ = -1;
};

// A second descriptor of the open file of `fd` (close-on-exec).
IoResult<UniqueFd> duplicate_fd(int fd);

}  // namespace bk::platform
