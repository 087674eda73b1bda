#include "engine/error/engine_error.hpp"

#include <fmt/format.h>

#include "engine/error/debug_text.hpp"

namespace bk {
namespace {

std::string io_debug(const IoError& io) {
  if (auto code = io.raw_os_error())
    return fmt::format("Os {{ code: {}, message: {} }}", *code, debug_quoted(io.description()));
  return fmt::format("Custom {{ message: {} }}", debug_quoted(io.description()));
}

const char* case_name(EngineError::Case c) {
  switch (c) {
    case EngineError::Case::Io: return "Io";
    case EngineError::Case::Json: return "Json";
    case EngineError::Case::Sqlite: return "Sqlite";
    case EngineError::Case::NotFound: return "NotFound";
    case EngineError::Case::Other: return "Other";
    case EngineError::Case::User: return "User";
  }
  return "Other";
}

}  // namespace

EngineError EngineError::context_of(Case c, std::string text) const {
  EngineError e(c, code_, std::move(text));
  e.os_error_ = os_error_;
  e.cause_ = std::make_shared<const EngineError>(*this);
  return e;
}

EngineError EngineError::with_context(std::string text) const { return context_of(Case::Other, std::move(text)); }

EngineError EngineError::with_context(ErrorKind kind, std::string detail) const {
  EngineError e = context_of(Case::User, std::move(detail));
  e.kind_ = kind;
  if (ErrorCode own = error_code_of(kind); own != ErrorCode::Generic) e.code_ = own;
  return e;
}

EngineError io_failure(std::string_view doing, const IoError& io) {
  return EngineError(io).with_context(fmt::format("{}: {}", doing, io.to_string()));
}

std::string EngineError::to_string() const {
  switch (case_) {
    case Case::Io: return "io error: " + io_->to_string();
    case Case::Json: return "json error: " + text_;
    case Case::Sqlite: return "index error: " + text_;
    case Case::NotFound: return "not found: " + text_;
    case Case::Other:
    case Case::User: return text_;
  }
  return text_;
}

std::string EngineError::debug_string(bool pretty) const {
  const char* name = case_name(case_);
  if (case_ == Case::User) {
    if (pretty)
      return fmt::format("User {{\n    kind: {},\n    detail: {},\n}}", error_kind_name(kind_), debug_quoted(text_));
    return fmt::format("User {{ kind: {}, detail: {} }}", error_kind_name(kind_), debug_quoted(text_));
  }
  std::string inner = case_ == Case::Io ? io_debug(*io_) : debug_quoted(text_);
  if (pretty) return fmt::format("{}(\n    {},\n)", name, inner);
  return fmt::format("{}({})", name, inner);
}

}  // namespace bk
