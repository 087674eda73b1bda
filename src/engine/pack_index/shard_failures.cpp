#include "engine/pack_index/shard_failures.hpp"

#include <cstdio>

#include <fmt/format.h>

#include "engine/util/byte_text.hpp"
#include "engine/time/rfc3339.hpp"

namespace bk::pack_index {
namespace {

enum class Outcome { Skip, Damaged, Stop };

Outcome classify(const EngineError& error) {
  if (error.is_not_found()) return Outcome::Skip;
  if (error.is_corruption()) return Outcome::Damaged;
  return Outcome::Stop;
}

void warn_line(const std::string& text) {
  std::string line = "[brightkeeper] WARN: " + text + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

Status record_shard_read_failure(ShardReadFailures& failures, std::string_view key, const EngineError& error) {
  switch (classify(error)) {
    case Outcome::Skip: return {};
    case Outcome::Stop: return fail(error);
    case Outcome::Damaged:
      failures.keys.emplace_back(key);
      if (!failures.first) failures.first = fmt::format("{}: {}", key, error.to_string());
      return {};
  }
  return fail(error);
}

bool is_unreadable_data_error(const EngineError& error) { return error.is_not_found() || error.is_corruption(); }

Status mark_durable_index_rebuild(const store::RepoStore& store) {
  std::string text = fmt::format(R"({{"started_at":"{}"}})", timefmt::format_rfc3339_utc(timefmt::now_unix_nanos()));
  std::span<const std::uint8_t> bytes = util::as_bytes(text);
  return store::put_sealed_repository_object(store, kDurableIndexRebuildMarker,
                                             static_cast<std::uint8_t>(crypto::ObjectKind::Report), bytes);
}

void report_index_rebuild_mark_failure(const ShardReadFailures& failures, const store::RepoStore& store) {
  if (!failures.first) return;
  warn_line(fmt::format("{} backup index file(s) could not be read and were skipped; first: {}", failures.keys.size(),
                        *failures.first));
  if (auto marked = mark_durable_index_rebuild(store); !marked)
    warn_line("could not mark the backup index for rebuild: " + marked.error().to_string());
}

void warn_unreadable_packs(std::uint64_t count) {
  if (count == 0) return;
  warn_line(fmt::format("{} pack(s) could not be read while looking for data the backup index did not place", count));
}

}  // namespace bk::pack_index
