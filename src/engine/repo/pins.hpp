#pragma once
// Encryption pins: this computer's own record of the repository locations it
// has seen encrypted (`encryption-pins.json` in the application data folder).
// A repository's encryption is declared only by its config.json; whoever can
// write to the storage could drop the encryption block. Once a location is
// pinned, a configuration there that says "not encrypted" is refused.
//
// The pins protect; they never stop work because of their own damage: an
// unreadable pins file counts as "nothing pinned" (with a warning), and a
// failed save is a warning.

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/context/engine_context.hpp"
#include "engine/error/engine_error.hpp"
#include "engine/record/record_codec.hpp"
#include "platform/file_system.hpp"
#include "platform/file_types.hpp"

namespace bk::repo {

inline constexpr std::string_view kEncryptionPinsFileName = "encryption-pins.json";
inline constexpr std::string_view kEncryptionPinsLabel = "encryption pins";
inline constexpr std::uint64_t kEncryptionPinsMaxBytes = 1048576;

struct PinPlace {
  std::string folders;
  std::string volume;
  bool operator==(const PinPlace&) const = default;
};

struct EncryptionPins {
  std::map<std::string, std::string> pins;  // pin key -> repository id
  std::set<std::string> own;
  std::set<std::string> encrypted_plans;
  std::map<std::string, PinPlace> places;
  bool operator==(const EncryptionPins&) const = default;
};

const record::RecordCodec<PinPlace>& record_codec(record::tag<PinPlace>);
const record::RecordCodec<EncryptionPins>& record_codec(record::tag<EncryptionPins>);

Result<std::filesystem::path> encryption_pins_path();
// The pins; empty when the file does not exist.
Result<EncryptionPins> load_encryption_pins(platform::FileSystem& files);
// Saved once the file is replaced; `unflushed` holds a failed folder flush
// after that (the pins may not survive a crash yet).
Result<platform::Replaced> save_encryption_pins(context::EngineContext& context, const EncryptionPins& pins);

// A location as pin keys and candidates write it.
std::string location_text(const std::filesystem::path& location);
// "{volume identity}|{location}" when the location's volume has a stable
// identity; the location alone otherwise (and for URLs).
std::string pin_key_for_location(context::EngineContext& context, const std::filesystem::path& location);
// Equal to the location, or ending with "|" and the location.
bool pin_key_matches(std::string_view key, std::string_view location);

// This computer's name, then the name saved for the root when it differs and is valid.
std::vector<std::string> pin_candidate_names(context::EngineContext& context, const std::filesystem::path& root);
// The root, then both container forms of each candidate name.
std::vector<std::filesystem::path> pin_candidates(context::EngineContext& context, const std::filesystem::path& root);
// The destination root for a container of a candidate name; the path itself otherwise.
std::filesystem::path pin_root_of(context::EngineContext& context, const std::filesystem::path& repository);

// True when a pin (of `own` only, with the flag) matches one of the candidates
// or the root's own location.
// A pins file that cannot be read is reported and counts as no match.
bool encryption_pin_matches(platform::FileSystem& files, const std::filesystem::path& root,
                            const std::vector<std::filesystem::path>& candidates, bool own_only);

// The refusal (kind EncryptionRemoved) for a repository whose configuration
// has no encryption block although the location is pinned.
EngineError encryption_removed_error();
Status check_encryption_not_removed(context::EngineContext& context, const std::filesystem::path& repository);
Status check_pinned_location(context::EngineContext& context, const std::filesystem::path& repository);
bool is_encryption_removed(context::EngineContext& context, const std::filesystem::path& repository);
bool is_location_pinned(context::EngineContext& context, const std::filesystem::path& root);

// Pins the location of an encrypted repository. Never fails its caller.
void record_encryption_pin(context::EngineContext& context, const std::filesystem::path& repository,
                           const std::string& repo_id);
// Withdraws the pins of a location that now holds something other than this
// computer's encrypted backup (a new plain repository). Never fails its caller.
void update_encryption_pins(context::EngineContext& context, const std::filesystem::path& location);
// Before a new repository is set up at a destination folder: refuses (kind
// DestinationSetupRequired) when the pins say this computer's encrypted backup
// belongs there.
Status check_destination_pins(context::EngineContext& context, const std::filesystem::path& destination);

}  // namespace bk::repo
