#pragma once
// The one gate through which immutable repository objects (packs, durable
// pack-index objects and other records named by their content) are written.
// An object's key names its own content: its last component is the lowercase
// hexadecimal BLAKE3 of the stored bytes, optionally followed by ".json". A
// write whose key, declared identity and bytes disagree is refused before
// anything reaches the back end; an existing object is never replaced with
// other content; and unless the back end vouches for its own writes, what it
// holds afterwards is proved to be exactly what was meant.
//
// Pack uploads to a destination that is briefly unavailable or rate-limited
// wait and try again: up to seven retries after waits of 5, 10, 15, 30, 60, 60
// and 60 seconds, each second of waiting preceded by a pause/cancel check.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "engine/backend/storage_backend.hpp"
#include "engine/store/repo_store.hpp"

namespace bk::pack {

// Writes `bytes` under `key` as the object `id`. On success the object exists
// under the key with exactly these bytes, written now or found there already.
// With `lazy_probe`, a back end that is not remote is not asked first whether
// the object exists (its atomic write then replaces it with identical bytes).
Status put_immutable_object(const store::RepoStore& repo, std::string_view key, std::string_view id,
                            backend::ByteView bytes, bool lazy_probe);

// The same for a pack, whose key must be exactly the canonical pack key of
// the identity its last component names.
Status put_pack_object(const store::RepoStore& repo, std::string_view key, backend::ByteView bytes, bool lazy_probe);

// The shared "Waiting for the backup destination" status of a run: shown
// while at least one upload waits to try again.
class DestinationWaitStatus {
 public:
  static constexpr std::string_view kText = "Waiting for the backup destination";
  // `publish` is told the status each time it changes (none when cleared).
  explicit DestinationWaitStatus(std::function<void(std::optional<std::string_view>)> publish = {})
      : publish_(std::move(publish)) {}
  void enter();
  void leave();
  std::optional<std::string_view> current() const;

 private:
  mutable std::mutex mutex_;
  int waiters_ = 0;
  std::function<void(std::optional<std::string_view>)> publish_;
};

// One finished pack handed to an upload worker. The bytes are shared with the
// upload pipeline, never copied.
struct PackUploadTask {
  store::RepoStore repo;
  std::string key;
  std::shared_ptr<const backend::Bytes> bytes;
  bool probe_first = true;  // ask the back end whether the pack exists even on a local folder
};

// Sleeps the given time; tests pass one that only records it.
using Sleeper = std::function<void(std::chrono::seconds)>;
void sleep_thread(std::chrono::seconds duration);

// Uploads the task's pack, retrying while a remote or in-memory back end is
// unavailable or rate-limited. Waiting enters `waiting` before the first
// retry and leaves it when the task ends.
Status upload_pack_with_backoff(PackUploadTask task, DestinationWaitStatus& waiting,
                                const Sleeper& sleep = sleep_thread);

}  // namespace bk::pack
