#pragma once
// The one error of every engine operation. Besides its case and text it
// carries a code that callers decide on (`ErrorCode`), the Windows error code
// of the system failure behind it, and the error it adds context to. Callers
// decide by those, never by searching the text.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "engine/error/error_code.hpp"
#include "engine/error/error_kind.hpp"
#include "engine/error/io_error.hpp"

namespace bk {

class EngineError {
 public:
  enum class Case : std::uint8_t { Io, Json, Sqlite, NotFound, Other, User };

  EngineError(IoError io)  // NOLINT: implicit on purpose
      : case_(Case::Io), code_(error_code_of(io)), os_error_(io.os_error()), io_(std::move(io)) {}
  // A reading error: Corruption unless the maker says otherwise.
  static EngineError json(std::string text) { return json(ErrorCode::Corruption, std::move(text)); }
  static EngineError json(ErrorCode code, std::string text) { return EngineError(Case::Json, code, std::move(text)); }
  static EngineError sqlite(std::string text) { return EngineError(Case::Sqlite, ErrorCode::Generic, std::move(text)); }
  static EngineError not_found(std::string text) {
    return EngineError(Case::NotFound, ErrorCode::NotFound, std::move(text));
  }
  // A plain sentence: Generic unless the maker gives a code.
  static EngineError other(std::string text) { return other(ErrorCode::Generic, std::move(text)); }
  static EngineError other(ErrorCode code, std::string text) { return EngineError(Case::Other, code, std::move(text)); }
  static EngineError user(ErrorKind kind, std::string detail) {
    EngineError e(Case::User, error_code_of(kind), std::move(detail));
    e.kind_ = kind;
    return e;
  }

  // This error told in the caller's words: an `Other` error shown as `text`
  // (which usually ends with this error's own text) that keeps this error's
  // code and Windows error code, with this error as its cause.
  //   return fail(read.error().with_context(fmt::format("could not read {}: {}", key, read.error())));
  EngineError with_context(std::string text) const;
  // The same as a `User` error of `kind`: the kind's own code when it has one
  // (NotFound, Forbidden, DestinationFull, ...), otherwise this error's code.
  EngineError with_context(ErrorKind kind, std::string detail) const;

  Case which() const { return case_; }
  ErrorCode code() const { return code_; }
  bool is(ErrorCode code) const { return code_ == code; }
  // No such object, file or folder: an I/O not-found error, a `NotFound` error,
  // a `User` error of kind NotFound, or context added to one of them.
  bool is_not_found() const { return code_ == ErrorCode::NotFound; }
  // Damaged stored data, including a record that names what this version does not know.
  bool is_corruption() const { return code_ == ErrorCode::Corruption || code_ == ErrorCode::UnknownName; }
  // The Windows error code of the system failure behind this error, kept through context.
  std::optional<std::int32_t> os_error() const { return os_error_; }
  // The error this one adds context to; nullptr when it has none.
  const EngineError* cause() const { return cause_.get(); }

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
  EngineError(Case c, ErrorCode code, std::string text) : case_(c), code_(code), text_(std::move(text)) {}
  EngineError context_of(Case c, std::string text) const;

  Case case_;
  ErrorCode code_;
  ErrorKind kind_ = ErrorKind::Internal;
  std::optional<std::int32_t> os_error_;
  std::optional<IoError> io_;
  std::string text_;
  std::shared_ptr<const EngineError> cause_;
};

// "{doing}: {io}" (the system's sentence and its "(os error N)"): `io` told in
// the caller's words, keeping its code.
EngineError io_failure(std::string_view doing, const IoError& io);

template <class T>
using Result = std::expected<T, EngineError>;
using Status = std::expected<void, EngineError>;

inline std::unexpected<EngineError> fail(EngineError e) { return std::unexpected(std::move(e)); }
inline std::unexpected<EngineError> fail_other(std::string text) {
  return std::unexpected(EngineError::other(std::move(text)));
}
inline std::unexpected<EngineError> fail_other(ErrorCode code, std::string text) {
  return std::unexpected(EngineError::other(code, std::move(text)));
}
inline std::unexpected<EngineError> fail_user(ErrorKind kind, std::string detail) {
  return std::unexpected(EngineError::user(kind, std::move(detail)));
}

}  // namespace bk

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
