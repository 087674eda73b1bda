#include "engine/snapshot/snapshot_identity.hpp"

#include <array>
#include <unordered_set>

#include <fmt/format.h>

#include "engine/hash/blake3_hash.hpp"
#include "engine/record/json_writer.hpp"
#include "engine/time/compact_stamp.hpp"
#include "platform/random.hpp"

namespace bk::snapshot {
namespace {

std::string quote_text(std::string_view text) {
  std::string out;
  record::append_json_string(out, text);
  return out;
}

Status check_reference(std::string_view id, std::string_view kind, const std::optional<std::string>& value) {
  if (!value || is_portable_snapshot_id(*value)) return {};
  return fail_other(fmt::format("snapshot {} has an invalid {} identity {}", id, kind, quote_text(*value)));
}

struct Identity {
  const std::string& id;
  const std::string& timestamp;
  const std::optional<std::string>& backup_set_id;
  const std::optional<std::string>& parent_snapshot_id;
  const std::optional<std::string>& base_full_snapshot_id;
};

Status validate_identity(const Identity& s) {
  if (!is_portable_snapshot_id(s.id))
    return fail_other(fmt::format("snapshot has invalid identity {}: expected a portable filename-safe id", quote_text(s.id)));
  if (!timefmt::parse_rfc3339(s.timestamp))
    return fail_other(fmt::format("snapshot {} has an invalid RFC3339 timestamp {}: not an RFC 3339 date and time",
                                  s.id, quote_text(s.timestamp)));
  BK_TRY_VOID(check_reference(s.id, "backup set", s.backup_set_id));
  BK_TRY_VOID(check_reference(s.id, "parent snapshot", s.parent_snapshot_id));
  BK_TRY_VOID(check_reference(s.id, "base full snapshot", s.base_full_snapshot_id));
  if (s.parent_snapshot_id && *s.parent_snapshot_id == s.id)
    return fail_other(fmt::format("snapshot {} cannot name itself as its parent snapshot", s.id));
  return {};
}

}  // namespace

Result<std::string> new_snapshot_id(timefmt::UnixNanos run_time, const platform::RandomSource& random) {
  std::array<std::uint8_t, 8> bytes{};
  if (auto filled = random.fill(bytes); !filled) return fail(filled.error());
  return fmt::format("{}-{}", timefmt::compact_utc_stamp(run_time), to_hex(bytes));
}

bool is_portable_snapshot_id(std::string_view id) {
  if (id.empty() || id.size() > 255 || id == "." || id == "..") return false;
  for (char c : id) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
              c == '-';
    if (!ok) return false;
  }
  return true;
}

Status validate_stored_snapshot(const StoredSnapshot& s) {
  BK_TRY_VOID(validate_identity({s.id, s.timestamp, s.backup_set_id, s.parent_snapshot_id, s.base_full_snapshot_id}));
  if (s.file_list) return validate_file_list(s.id, *s.file_list);
  return {};
}

Status validate_snapshot_meta(const SnapshotMeta& m) {
  return validate_identity({m.id, m.timestamp, m.backup_set_id, m.parent_snapshot_id, m.base_full_snapshot_id});
}

Status check_parent_chain(std::string_view start_id, const ParentLookup& parent_of) {
  std::unordered_set<std::string> passed;
  std::string current(start_id);
  for (;;) {
    passed.insert(current);
    auto parent = BK_TRY(parent_of(current));
    if (!parent) return {};
    if (passed.contains(*parent))
      return fail_user(ErrorKind::RepoCorrupt,
                       fmt::format("restore point {} has a chain of earlier restore points that comes back to {}",
                                   start_id, *parent));
    current = std::move(*parent);
  }
}

}  // namespace bk::snapshot
