#include "engine/repo_lock/records.hpp"

namespace bk::repo_lock {

std::string_view lock_mode_text(LockMode mode) {
  switch (mode) {
    case LockMode::Shared:
      return "shared";
    case LockMode::Writer:
      return "writer";
    case LockMode::Exclusive:
      return "exclusive";
  }
  return "shared";
}

Result<LockInfo> parse_lock_info(std::string_view bytes) { return record::from_json<LockInfo>(bytes); }
Result<LeaseInfo> parse_lease_info(std::string_view bytes) { return record::from_json<LeaseInfo>(bytes); }

}  // namespace bk::repo_lock
