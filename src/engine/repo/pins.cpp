#include "engine/repo/pins.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include <fmt/format.h>

#include "engine/files/bounded_file.hpp"
#include "engine/files/durable_replace.hpp"
#include "engine/record/describe.hpp"
#include "engine/util/byte_text.hpp"
#include "engine/record/record.hpp"
#include "engine/repo/config.hpp"
#include "engine/repo/drive_identity.hpp"
#include "engine/repo/layout.hpp"
#include "engine/repo/saved_folders.hpp"
#include "platform/app_data.hpp"
#include "platform/file_system.hpp"
#include "platform/process_id.hpp"
#include "platform/unicode_text.hpp"

namespace bk::repo {

auto describe(record::tag<PinPlace>) {
  using namespace record;
  return record::record<PinPlace>("Place", field("folders", &PinPlace::folders), field("volume", &PinPlace::volume));
}

auto describe(record::tag<EncryptionPins>) {
  using namespace record;
  return record::record<EncryptionPins>(
      "EncryptionPinsFile", field("pins", &EncryptionPins::pins).or_default(),
      field("own", &EncryptionPins::own).or_default().omit_when_default(),
      field("encrypted_plans", &EncryptionPins::encrypted_plans).or_default().omit_when_default(),
      field("places", &EncryptionPins::places).or_default().omit_when_default());
}

const record::RecordCodec<PinPlace>& record_codec(record::tag<PinPlace>) { return record::described_codec<PinPlace>(); }
const record::RecordCodec<EncryptionPins>& record_codec(record::tag<EncryptionPins>) {
  return record::described_codec<EncryptionPins>();
}

namespace fs = std::filesystem;

namespace {

// Process-wide, like the process id the temporary names carry.
std::atomic<std::uint64_t> g_temp_counter{0};

void warn_save(const Result<platform::Replaced>& saved) {
  if (!saved)
    std::fprintf(stderr, "BrightKeeper could not save its encryption pins: %s\n", saved.error().to_string().c_str());
  else if (saved->unflushed)
    std::fprintf(stderr, "BrightKeeper saved its encryption pins, but the change may not survive a crash yet: %s\n",
                 saved->unflushed->to_string().c_str());
}

// Under the pins lock: the current pins, an unparseable file counting as empty.
Result<EncryptionPins> load_for_change(platform::FileSystem& files) {
  auto pins = load_encryption_pins(files);
  if (!pins && pins.error().which() == EngineError::Case::Json) return EncryptionPins{};
  return pins;
}

Result<platform::AppDataTransaction> lock_pins() {
  return platform::lock_app_data_files({std::string(kEncryptionPinsFileName) + ".lock"});
}

bool matches_any(std::string_view key, const std::vector<fs::path>& candidates) {
  return std::any_of(candidates.begin(), candidates.end(),
                     [&](const fs::path& c) { return pin_key_matches(key, location_text(c)); });
}

bool same_location(const fs::path& a, const fs::path& b) { return same_path_components(a, b); }

std::vector<fs::path> with_location(std::vector<fs::path> candidates, const fs::path& location) {
  if (std::none_of(candidates.begin(), candidates.end(), [&](const fs::path& c) { return same_location(c, location); }))
    candidates.push_back(location);
  return candidates;
}

}  // namespace

Result<fs::path> encryption_pins_path() { return BK_TRY(platform::app_data_dir()) / kEncryptionPinsFileName; }

Result<EncryptionPins> load_encryption_pins(platform::FileSystem& files) {
  fs::path path = BK_TRY(encryption_pins_path());
  if (!BK_TRY(repository_path_exists(files, path))) return EncryptionPins{};
  auto bytes = BK_TRY(files::read_regular_file_bounded(path, kEncryptionPinsLabel, kEncryptionPinsMaxBytes, files));
  return record::from_json<EncryptionPins>(util::as_text(bytes));
}

Result<platform::Replaced> save_encryption_pins(context::EngineContext& context, const EncryptionPins& pins) {
  fs::path path = BK_TRY(encryption_pins_path());
  (void)context.file_system().create_folders(path.parent_path());
  std::string text = record::to_json_pretty(pins);
  fs::path temp = path.parent_path() / fmt::format("{}.tmp-{}-{}", kEncryptionPinsFileName,
                                                    platform::current_process_id(), g_temp_counter++);
  return files::replace_file_through_temporary(context, temp, path, util::as_bytes(text));
}

std::string location_text(const fs::path& location) {
  std::string text = location.lexically_normal().string();
  while (text.size() > 1 && (text.back() == '/' || text.back() == '\\')) text.pop_back();
  return text;
}

std::string pin_key_for_location(context::EngineContext& context, const fs::path& location) {
  std::string text = location_text(location);
  if (text.find("://") != std::string::npos) return text;
  auto identity = identify_destination_volume(context, location);
  if (identity && is_stable_volume_identity(*identity)) return *identity + "|" + text;
  return text;
}

bool pin_key_matches(std::string_view key, std::string_view location) {
  if (key == location) return true;
  return key.size() > location.size() && key.ends_with(location) && key[key.size() - location.size() - 1] == '|';
}

std::vector<std::string> pin_candidate_names(context::EngineContext& context, const fs::path& root) {
  std::vector<std::string> names = {std::string(platform::trim_unicode_white_space(context.computer().name()))};
  if (auto saved = saved_backup_folder_for_local_path(context.file_system(), root); saved && *saved != names.front())
    names.push_back(*saved);
  return names;
}

std::vector<fs::path> pin_candidates(context::EngineContext& context, const fs::path& root) {
  std::vector<fs::path> out = {root};
  for (const std::string& name : pin_candidate_names(context, root)) {
    out.push_back(suffixed_container_path(root, name));
    out.push_back(plain_container_path(root, name));
  }
  return out;
}

fs::path pin_root_of(context::EngineContext& context, const fs::path& repository) {
  fs::path path = repository.lexically_normal();
  while (path.has_relative_path() && !path.has_filename()) path = path.parent_path();
  if (!path.has_parent_path() || !path.parent_path().has_parent_path()) return repository;
  fs::path grandparent = path.parent_path().parent_path();
  if (grandparent == path.parent_path()) return repository;
  for (const std::string& name : pin_candidate_names(context, grandparent))
    if (same_location(path, suffixed_container_path(grandparent, name)) ||
        same_location(path, plain_container_path(grandparent, name)))
      return grandparent;
  return repository;
}

bool encryption_pin_matches(platform::FileSystem& files, const fs::path& root, const std::vector<fs::path>& candidates,
                            bool own_only) {
  auto pins = load_encryption_pins(files);
  if (!pins) {
    std::fprintf(stderr, "BrightKeeper could not read its encryption pins: %s\n", pins.error().to_string().c_str());
    return false;
  }
  for (const auto& [key, repo_id] : pins->pins) {
    if (own_only && !pins->own.contains(key)) continue;
    if (matches_any(key, candidates) || pin_key_matches(key, location_text(root))) return true;
  }
  return false;
}

EngineError encryption_removed_error() {
  return EngineError::user(ErrorKind::EncryptionRemoved,
                           "This backup was encrypted when this computer last opened it, but its settings file now "
                           "says it isn't. BrightKeeper won't read it or write unencrypted data to it.");
}

Status check_encryption_not_removed(context::EngineContext& context, const fs::path& repository) {
  if (encryption_pin_matches(context.file_system(), pin_root_of(context, repository), {repository}, false))
    return fail(encryption_removed_error());
  return {};
}

bool is_encryption_removed(context::EngineContext& context, const fs::path& repository) {
  fs::path root = pin_root_of(context, repository);
  return encryption_pin_matches(context.file_system(), root, with_location(pin_candidates(context, root), repository),
                                false);
}

Status check_pinned_location(context::EngineContext& context, const fs::path& repository) {
  if (is_encryption_removed(context, repository)) return fail(encryption_removed_error());
  return {};
}

bool is_location_pinned(context::EngineContext& context, const fs::path& root) {
  return encryption_pin_matches(context.file_system(), root, pin_candidates(context, root), false);
}

void record_encryption_pin(context::EngineContext& context, const fs::path& repository, const std::string& repo_id) {
  fs::path root = pin_root_of(context, repository);
  auto result = [&]() -> Result<platform::Replaced> {
    auto lock = BK_TRY(lock_pins());
    EncryptionPins pins = BK_TRY(load_for_change(context.file_system()));
    pins.pins[pin_key_for_location(context, root)] = repo_id;
    return save_encryption_pins(context, pins);
  }();
  warn_save(result);
}

void update_encryption_pins(context::EngineContext& context, const fs::path& location) {
  fs::path root = pin_root_of(context, location);
  std::vector<fs::path> candidates = with_location(pin_candidates(context, root), location);
  auto result = [&]() -> Result<platform::Replaced> {
    auto lock = BK_TRY(lock_pins());
    EncryptionPins pins = BK_TRY(load_for_change(context.file_system()));
    std::size_t before = pins.pins.size();
    std::erase_if(pins.pins, [&](const auto& entry) { return matches_any(entry.first, candidates); });
    if (pins.pins.size() == before) return platform::Replaced{};
    std::erase_if(pins.own, [&](const std::string& key) { return !pins.pins.contains(key); });
    std::erase_if(pins.places, [&](const auto& entry) { return !pins.pins.contains(entry.first); });
    return save_encryption_pins(context, pins);
  }();
  warn_save(result);
}

Status check_destination_pins(context::EngineContext& context, const fs::path& destination) {
  if (encryption_pin_matches(context.file_system(), destination, pin_candidates(context, destination), false))
    return fail_user(ErrorKind::DestinationSetupRequired,
                     "This computer's encrypted backup at this destination is missing. Set up this destination again "
                     "before backing up.");
  std::vector<fs::path> entries;
  const fs::path product = product_folder(destination);
  auto folder = context.file_system().open_folder(product, platform::LinkAtEnd::Follow);
  if (!folder) return {};
  auto listed = folder->list([&](const platform::FolderEntry& entry) {
    entries.push_back(product / entry.name);
    return true;
  });
  if (!listed || entries.empty()) return {};
  if (encryption_pin_matches(context.file_system(), destination, entries, true))
    return fail_user(ErrorKind::DestinationSetupRequired,
                     "This destination has an encrypted backup this computer made under an earlier name. Connect it "
                     "with Restore from an existing backup.");
  return {};
}

}  // namespace bk::repo
