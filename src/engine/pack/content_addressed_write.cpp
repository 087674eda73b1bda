#include "engine/pack/content_addressed_write.hpp"

#include <array>
#include <thread>

#include <fmt/format.h>

#include "engine/hash/blake3_hash.hpp"
#include "engine/pack/pack_key.hpp"

namespace bk::pack {
namespace {

constexpr std::array<int, 7> kRetryWaitsSeconds{5, 10, 15, 30, 60, 60, 60};

Status refuse_read_only(const store::RepoStore& repo) {
  if (repo.read_only_reason) return fail_user(ErrorKind::RepoReadOnly, *repo.read_only_reason);
  return {};
}

// The last "/"-separated component without one ".json" suffix.
std::string_view declared_identity(std::string_view key) {
  std::string_view last = key.substr(key.rfind('/') + 1);
  if (last.size() >= 5 && last.ends_with(".json")) last.remove_suffix(5);
  return last;
}

// A failed put whose proof failed too. The kind (and code) follows the proof
// when the proof's error is a bare message, otherwise the put's error.
EngineError combined_failure(std::string_view key, const EngineError& put_error, const EngineError& proof_error) {
  std::string text =
      fmt::format("content-addressed write of {} failed ({}) and authoritative reconciliation also failed ({})", key,
                  put_error.to_string(), proof_error.to_string());
  if (proof_error.which() == EngineError::Case::Other) return proof_error.with_context(std::move(text));
  switch (put_error.which()) {
    case EngineError::Case::Io:
      if (put_error.io()->raw_os_error()) return put_error;
      return put_error.io()->with_context(std::move(text));
    case EngineError::Case::NotFound: return EngineError::not_found(std::move(text));
    case EngineError::Case::User: return put_error.with_context(put_error.kind(), std::move(text));
    default: return put_error.with_context(std::move(text));
  }
}

bool destination_briefly_unavailable(const EngineError& error) {
  return error.is_user(ErrorKind::DestinationUnavailable) || error.is_user(ErrorKind::RateLimited);
}

}  // namespace

Status put_immutable_object(const store::RepoStore& repo, std::string_view key, std::string_view id,
                            backend::ByteView bytes, bool lazy_probe) {
  BK_TRY_VOID(refuse_read_only(repo));
  if (!is_lower_hex_digest(id))
    return fail_other(fmt::format("invalid content identity {}: expected 64 lowercase hexadecimal BLAKE3 characters", id));
  if (declared_identity(key) != id)
    return fail_other(fmt::format(
        "content-addressed key {} does not declare its supplied BLAKE3 identity {}; nothing was written", key, id));
  const backend::ObjectIdentity identity = backend::ObjectIdentity::of(bytes);
  if (std::string hash = to_hex(identity.hash); hash != id)
    return fail_other(fmt::format(
        "content-addressed write identity mismatch for {}: key declares {}, supplied bytes hash to {}; nothing was "
        "written",
        key, id, hash));
  auto prove = [&]() -> Status {
    BK_TRY_VOID(store::prove_repository_object(repo, key, identity));
    store::count_object_read(repo, key, identity.len);
    return {};
  };

  if (!lazy_probe || repo.capabilities().remote) {
    if (BK_TRY(store::repository_object_exists(repo, key))) return prove();
  }
  BK_TRY_VOID(refuse_read_only(repo));
  BK_TRY_VOID(store::check_operation_control(repo.operation_control));
  Status put = store::write_repository_object_bare(repo, key, bytes);
  if (put) {
    BK_TRY_VOID(store::count_backend_transfer(repo.operation_control, identity.len));
    if (repo.writes_are_authoritative()) return {};
    return prove();
  }
  // The object may have landed all the same, or another writer stored it.
  Status proved = prove();
  if (proved) return {};
  return fail(combined_failure(key, put.error(), proved.error()));
}

Status put_pack_object(const store::RepoStore& repo, std::string_view key, backend::ByteView bytes, bool lazy_probe) {
  std::string_view id = key.substr(key.rfind('/') + 1);
  std::optional<std::string> canonical = pack_key(id);
  if (!canonical || *canonical != key)
    return fail_other(
        fmt::format("invalid content-addressed pack key {}: expected packs/<aa>/<bb>/<canonical BLAKE3>", key));
  return put_immutable_object(repo, key, id, bytes, lazy_probe);
}

void DestinationWaitStatus::enter() {
  std::lock_guard lock(mutex_);
  if (waiters_++ == 0 && publish_) publish_(kText);
}

void DestinationWaitStatus::leave() {
  std::lock_guard lock(mutex_);
  if (--waiters_ == 0 && publish_) publish_(std::nullopt);
}

std::optional<std::string_view> DestinationWaitStatus::current() const {
  std::lock_guard lock(mutex_);
  if (waiters_ > 0) return kText;
  return std::nullopt;
}

void sleep_thread(std::chrono::seconds duration) { std::this_thread::sleep_for(duration); }

Status upload_pack_with_backoff(PackUploadTask task, DestinationWaitStatus& waiting, const Sleeper& sleep) {
  struct Waiting {
    DestinationWaitStatus& status;
    bool entered = false;
    ~Waiting() {
      if (entered) status.leave();
    }
  } waiting_guard{waiting};
  const bool retries_allowed = task.repo.capabilities().remote;

  for (std::size_t retry = 0;; ++retry) {
    Status uploaded = put_pack_object(task.repo, task.key, *task.bytes, !task.probe_first);
    if (uploaded || !retries_allowed || !destination_briefly_unavailable(uploaded.error()) ||
        retry == kRetryWaitsSeconds.size())
      return uploaded;
    if (!waiting_guard.entered) {
      waiting.enter();
      waiting_guard.entered = true;
    }
    for (int second = 0; second < kRetryWaitsSeconds[retry]; ++second) {
      BK_TRY_VOID(store::check_operation_control(task.repo.operation_control));
      sleep(std::chrono::seconds(1));
    }
    BK_TRY_VOID(store::check_operation_control(task.repo.operation_control));
  }
}

}  // namespace bk::pack
