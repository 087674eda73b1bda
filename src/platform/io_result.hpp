#pragma once
// Results of platform operations that fail only with an I/O error.

#include <expected>
#include <string>

#include "engine/error/io_error.hpp"
#include "platform/os_error.hpp"

namespace bk::platform {

template <class T>
using IoResult = std::expected<T, IoError>;
using IoStatus = std::expected<void, IoError>;

inline std::unexpected<IoError> fail_errno(int err) { return std::unexpected(io_error_from_errno(err)); }
inline std::unexpected<IoError> fail_invalid_input(std::string message) {
  return std::unexpected(IoError::custom(IoKind::InvalidInput, std::move(message)));
}

}  // namespace bk::platform
