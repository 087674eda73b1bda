#pragma once
// Formatting engine and I/O errors with fmt ("{}" gives their display text).
// Include it only where an error is formatted.

#include <string_view>

#include <fmt/format.h>

#include "engine/error/engine_error.hpp"
#include "engine/error/io_error.hpp"

template <>
struct fmt::formatter<bk::IoError> : fmt::formatter<std::string_view> {
  auto format(const bk::IoError& e, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(e.to_string(), ctx);
  }
};

template <>
struct fmt::formatter<bk::EngineError> : fmt::formatter<std::string_view> {
  auto format(const bk::EngineError& e, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(e.to_string(), ctx);
  }
};
