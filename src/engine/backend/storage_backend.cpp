#include "engine/backend/storage_backend.hpp"

#include <fmt/format.h>

namespace bk::backend {

EngineError read_limit_error(std::string_view key, std::uint64_t limit) {
  return EngineError::other(fmt::format("backend object {} exceeds the {}-byte read limit", key, limit));
}

}  // namespace bk::backend
