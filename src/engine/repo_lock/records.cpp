#include "engine/repo_lock/records.hpp"

#include "engine/record/describe.hpp"
#include "engine/record/record.hpp"

namespace bk::repo_lock {

auto describe(record::tag<LockInfo>) {
  using namespace record;
  return record::record<LockInfo>(
      "LockInfo", field("pid", &LockInfo::pid), field("host", &LockInfo::host),
      field("operation", &LockInfo::operation), field("mode", &LockInfo::mode), field("created", &LockInfo::created),
      field("machine_id", &LockInfo::machine_id).absent_in_array().omit_when_absent(),
      field("hardware_id", &LockInfo::hardware_id).absent_in_array().omit_when_absent(),
      field("boot_id", &LockInfo::boot_id).absent_in_array().omit_when_absent(),
      field("process_start", &LockInfo::process_start).absent_in_array().omit_when_absent());
}

auto describe(record::tag<LeaseInfo>) {
  using namespace record;
  return record::record<LeaseInfo>(
      "LeaseInfo", field("owner", &LeaseInfo::owner), field("host", &LeaseInfo::host), field("pid", &LeaseInfo::pid),
      field("operation", &LeaseInfo::operation), field("mode", &LeaseInfo::mode).or_default(),
      field("acquired_epoch", &LeaseInfo::acquired_epoch), field("released", &LeaseInfo::released).or_default(),
      field("machine_id", &LeaseInfo::machine_id).absent_in_array().omit_when_absent(),
      field("hardware_id", &LeaseInfo::hardware_id).absent_in_array().omit_when_absent(),
      field("boot_id", &LeaseInfo::boot_id).absent_in_array().omit_when_absent(),
      field("process_start", &LeaseInfo::process_start).absent_in_array().omit_when_absent());
}

const record::RecordCodec<LockInfo>& record_codec(record::tag<LockInfo>) { return record::described_codec<LockInfo>(); }
const record::RecordCodec<LeaseInfo>& record_codec(record::tag<LeaseInfo>) {
  return record::described_codec<LeaseInfo>();
}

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

std::string lock_info_json(const LockInfo& info) { return record::to_json(info); }
std::string serialize_lease_info(const LeaseInfo& lease) { return record::to_json_pretty(lease); }

Result<LockInfo> parse_lock_info(std::string_view bytes) { return record::from_json<LockInfo>(bytes); }
Result<LeaseInfo> parse_lease_info(std::string_view bytes) { return record::from_json<LeaseInfo>(bytes); }

}  // namespace bk::repo_lock
