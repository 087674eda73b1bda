#include "engine/error/engine_error.hpp"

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
