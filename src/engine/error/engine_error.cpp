#include "engine/error/engine_error.hpp"

namespace bk {
namespace {

std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out.push_back(c);
    }
  }
  return out + "\"";
}

std::string io_debug(const IoError& io) {
  if (auto code = io.raw_os_error())
    return fmt::format("Os {{ code: {}, message: {} }}", *code, quoted(io.description()));
  return fmt::format("Custom {{ message: {} }}", quoted(io.description()));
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
      return fmt::format("User {{\n    kind: {},\n    detail: {},\n}}", error_kind_name(kind_), quoted(text_));
    return fmt::format("User {{ kind: {}, detail: {} }}", error_kind_name(kind_), quoted(text_));
  }
  std::string inner = case_ == Case::Io ? io_debug(*io_) : quoted(text_);
  if (pretty) return fmt::format("{}(\n    {},\n)", name, inner);
  return fmt::format("{}({})", name, inner);
}

}  // namespace bk
