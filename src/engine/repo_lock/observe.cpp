#include "engine/repo_lock/observe.hpp"

#include <map>

#include <fmt/format.h>

#include "engine/files/json_file.hpp"
#include "engine/hash/blake3_hash.hpp"
#include "engine/util/byte_text.hpp"
#include "engine/repo_lock/lock_services.hpp"
#include "platform/app_data.hpp"
#include "platform/file_system.hpp"
#include "platform/unicode_text.hpp"

namespace bk::repo_lock {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

constexpr std::uint64_t kObservationsCap = 262144;
constexpr std::size_t kMaxObservations = 512;
constexpr std::uint64_t kObservationLifetime = 604799;
constexpr std::size_t kLocalContentCap = 65536;
constexpr seconds kWatchedLongEnough{540};

using ObservationTable = std::map<std::string, std::uint64_t>;

using Sighting = LockObservations::Sighting;

std::string observation_id(std::span<const std::uint8_t> material) {
  return to_hex(Blake3::hash(material)).substr(0, 32);
}

// The first sighting recorded in the observations file, recording `now` for a
// new id; nothing when the file could not be written.
std::optional<std::uint64_t> persistent_first_sighting(platform::FileSystem& files, const std::string& id,
                                                       std::uint64_t now) {
  auto app = platform::app_data_dir();
  if (!app) return std::nullopt;
  fs::path path = *app / "repository-coordination" / "lock-observations.json";
  ObservationTable table;
  if (auto read = files::read_json_file<ObservationTable>(path, "lock observations", kObservationsCap, files)) {
    table = std::move(*read);
  }
  if (auto found = table.find(id); found != table.end()) return found->second;
  std::erase_if(table, [now](const auto& entry) { return now > entry.second && now - entry.second > kObservationLifetime; });
  while (table.size() >= kMaxObservations) table.erase(table.begin());
  table.emplace(id, now);
  if (!files::write_settings_json(path, table, files)) return std::nullopt;
  return now;
}

}  // namespace

bool observe_unchanged_lock(context::EngineContext& context, std::span<const std::uint8_t> material,
                            std::optional<system_clock::time_point> lock_time, nanoseconds threshold) {
  LockClock& clock = lock_clock(context);
  std::string id = observation_id(material);
  system_clock::time_point wall_now = clock.wall_now();
  std::uint64_t now = unix_seconds(wall_now);
  std::optional<std::uint64_t> file_first = persistent_first_sighting(context.file_system(), id, now);

  Sighting mine;
  {
    LockObservations& observations = lock_services(context).observations;
    std::lock_guard lock(observations.mutex);
    auto& table = observations.sightings;
    if (table.size() >= kMaxObservations && !table.contains(id)) table.clear();
    auto [it, inserted] = table.try_emplace(id, Sighting{clock.monotonic_now(), now});
    mine = it->second;
  }

  nanoseconds observed{0};
  if (file_first && *file_first < mine.wall) {
    observed = seconds(now > *file_first ? now - *file_first : 0);
  } else {
    nanoseconds monotonic = clock.monotonic_now() - mine.monotonic;
    if (monotonic < nanoseconds::zero()) monotonic = nanoseconds::zero();
    nanoseconds wall = seconds(now > mine.wall ? now - mine.wall : 0);
    observed = std::min(monotonic, wall);
  }
  if (observed >= threshold) return true;
  if (lock_time && observed >= kWatchedLongEnough) {
    system_clock::time_point precise = clock.wall_now();
    return precise >= *lock_time && precise - *lock_time >= threshold;
  }
  return false;
}

std::string remote_lock_observation_material(std::string_view key, std::span<const std::uint8_t> bytes) {
  std::string out(key);
  out.push_back('\n');
  out.append(util::as_text(bytes));
  return out;
}

std::optional<LocalObservation> local_lock_observation_material(context::EngineContext& context, const fs::path& path) {
  platform::FileSystem& files = context.file_system();
  auto st = files.status(path);
  if (!st) return std::nullopt;
  std::int64_t nanos = st->modified_ns;
  if (nanos < 0) nanos = 0;
  LocalObservation out;
  out.modified = system_clock::time_point(duration_cast<system_clock::duration>(nanoseconds(nanos)));
  out.material = fmt::format("{}\n{}\n{}\n", platform::utf8_lossy(path.string()), nanos, st->size);
  if (st->kind == platform::EntryKind::File) {
    auto file = files.open_file(path, {});
    if (!file) return std::nullopt;
    std::uint8_t buf[8192];
    std::size_t taken = 0;
    while (taken < kLocalContentCap) {
      auto n = file->read(std::span(buf, std::min(sizeof buf, kLocalContentCap - taken)));
      if (!n) return std::nullopt;
      if (*n == 0) break;
      out.material.append(util::as_text({buf, *n}));
      taken += *n;
    }
  }
  return out;
}

bool marker_unchanged_longer_than(context::EngineContext& context, const fs::path& marker, seconds threshold) {
  auto observation = local_lock_observation_material(context, marker);
  if (!observation) return false;
  return observe_unchanged_lock(context, util::as_bytes(observation->material), observation->modified, threshold);
}

bool remote_marker_unchanged_longer_than(context::EngineContext& context, std::string_view key,
                                         std::span<const std::uint8_t> bytes, std::uint64_t acquired_epoch,
                                         seconds threshold) {
  std::string material = remote_lock_observation_material(key, bytes);
  std::optional<system_clock::time_point> lock_time;
  if (acquired_epoch != 0) lock_time = system_clock::time_point(seconds(acquired_epoch));
  return observe_unchanged_lock(context, util::as_bytes(material), lock_time, threshold);
}

}  // namespace bk::repo_lock
