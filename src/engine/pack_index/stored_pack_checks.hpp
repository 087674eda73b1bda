#pragma once
// Trusting a stored pack only when its bytes still hash to the identity its
// key declares; keeping unreadable packs out of a cleanup instead of acting on
// them; and rebuilding a pack's blob references from the pack itself when the
// pack index lost them.

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/error/engine_error.hpp"
#include "engine/pack_index/pack_index_record.hpp"
#include "engine/store/repo_store.hpp"

namespace bk::pack_index {

// "invalid stored pack identity {id}" for an id without a pack key; then the
// pack's BLAKE3 (a local file is hashed as a stream, a remote object read
// whole) must equal the id ("stored pack identity mismatch: ...").
Status verify_stored_pack(const store::RepoStore& store, std::string_view pack_id);

// What a cleanup plans for one pack: nothing, delete it whole, or rewrite it
// (with the planner's note).
enum class PackActionKind : std::uint8_t { None, Delete, Rewrite };

struct CleanupPackEntry {
  std::string pack_id;
  PackActionKind action = PackActionKind::None;
  std::string action_note;
  bool verified = false;
  bool held_back = false;
};

struct CleanupPlan {
  std::vector<CleanupPackEntry> packs;
  std::vector<std::string> held_back;  // packs the cleanup must leave alone
};

// Where a command's failure is logged under a scope label.
using CommandErrorLog = std::function<void(std::string_view label, std::string_view text)>;
void log_to_standard_error(std::string_view label, std::string_view text);

// Checks every pack the plan acts on (a delete in a repository of keyed
// version-3 packs is trusted unread). A damaged pack is logged ("cleanup kept
// pack {id} because it could not be read: {error}", label
// "cleanup_damaged_pack"), held back and its action cleared; any other failure
// ends the pass with the marks made so far.
Status cleanup_damaged_packs(CleanupPlan& plan, const store::RepoStore& store,
                             const CommandErrorLog& log = log_to_standard_error);

// One `BlobRef` per blob of the pack, read from the pack itself and each
// checked: version 3 first in a repository of keyed version-3 packs, else (or
// when the pack is not version 3) version 2 ("recovered pack {id} contains a
// blob with false identity {hash}").
Result<std::vector<BlobRef>> recover_pack_blob_refs(const store::RepoStore& store, std::string_view pack_id);

// The repair-data keys of a pack: "parity/packs/aa/bb/{id}/" + data-0.bin,
// data-1.bin, parity-0.bin and manifest.json.
std::vector<std::string> parity_shard_paths(std::string_view pack_id);
// For each canonical id: its pack key, then its repair-data keys.
std::vector<std::string> pack_and_parity_keys(std::span<const std::string> pack_ids);

}  // namespace bk::pack_index
