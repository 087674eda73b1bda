#pragma once
// The one error of every engine operation.

#include <expected>
#include <string>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "engine/error/error_kind.hpp"
#include "engine/error/io_error.hpp"

namespace bk {

class EngineError {
 public:
  enum class Case : std::uint8_t { Io, Json, Sqlite, NotFound, Other, User };

  EngineError(IoError io) : case_(Case::Io), io_(std::move(io)) {}  // NOLINT: implicit on purpose
  static EngineError json(std::string text) { return EngineError(Case::Json, std::move(text)); }
  static EngineError sqlite(std::string text) { return EngineError(Case::Sqlite, std::move(text)); }
  static EngineError not_found(std::string text) { return EngineError(Case::NotFound, std::move(text)); }
  static EngineError other(std::string text) { return EngineError(Case::Other, std::move(text)); }
  static EngineError user(ErrorKind kind, std::string detail) {
    EngineError e(Case::User, std::move(detail));
    e.kind_ = kind;
    return e;
  }

  Case which() const { return case_; }
  bool is_io() const { return case_ == Case::Io; }
  bool is_user() const { return case_ == Case::User; }
  bool is_user(ErrorKind kind) const { return case_ == Case::User && kind_ == kind; }
  // The I/O error of an `Io` error; nullptr for the other cases.
  const IoError* io() const { return case_ == Case::Io ? &*io_ : nullptr; }
  bool is_io_kind(IoKind kind) const { return case_ == Case::Io && io_->kind() == kind; }
  // The kind of a `User` error.
  ErrorKind kind() const { return kind_; }
  // The carried text of every case but `Io`.
  const std::string& text() const { return text_; }

  // "io error: ...", "json error: ...", "index error: ...", "not found: ...", or the text.
  std::string to_string() const;
  // Io(...), Json("..."), User { kind: Locked, detail: "..." }
  std::string debug_string(bool pretty = false) const;

 private:
  EngineError(Case c, std::string text) : case_(c), text_(std::move(text)) {}
  Case case_;
  ErrorKind kind_ = ErrorKind::Internal;
  std::optional<IoError> io_;
  std::string text_;
};

template <class T>
using Result = std::expected<T, EngineError>;
using Status = std::expected<void, EngineError>;

inline std::unexpected<EngineError> fail(EngineError e) { return std::unexpected(std::move(e)); }
inline std::unexpected<EngineError> fail_other(std::string text) {
  return std::unexpected(EngineError::other(std::move(text)));
}
inline std::unexpected<EngineError> fail_user(ErrorKind kind, std::string detail) {
  return std::unexpected(EngineError::user(kind, std::move(detail)));
}

}  // namespace bk

template <>
struct fmt::formatter<bk::EngineError> : fmt::formatter<std::string_view> {
  auto format(const bk::EngineError& e, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(e.to_string(), ctx);
  }
};

// Propagates the failure of an expression that yields a std::expected, or gives its value.
// Use it as a whole statement or initializer (`auto x = BK_TRY(f());`), never inside a
// braced initializer or among other call arguments: an early return from there skips
// the destruction of what the surrounding expression had already built.
#define BK_TRY(expr)                                                 \
  __extension__({                                                    \
    auto&& bk_try_result_ = (expr);                                  \
    if (!bk_try_result_) return std::unexpected(std::move(bk_try_result_).error()); \
    std::move(bk_try_result_).value();                               \
  })
#define BK_TRY_VOID(expr)                                            \
  do {                                                               \
    auto&& bk_try_result_ = (expr);                                  \
    if (!bk_try_result_) return std::unexpected(std::move(bk_try_result_).error()); \
  } while (false)
