#pragma once
// Storage for the remote-lock tests: an in-memory store whose conditional
// writes can be withdrawn, and whose compare-and-replace can be preceded by
// another task's change or made to fail.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "engine/repo/repo.hpp"
#include "engine/backend/storage_helpers.hpp"
#include "support/forwarding_backend.hpp"

namespace bk::repo_lock::test {

class LockBackend final : public bk::test::ForwardingBackend {
 public:
  std::optional<bool> conditional_writes;  // overrides what the store's capabilities offer
  bool no_compare_and_swap = false;
  // Runs before each compare-and-replace (another task acting in between).
  void set_before_swap(std::function<void(const std::string& key)> hook) {
    std::lock_guard lock(hook_mutex_);
    before_swap_ = std::move(hook);
  }
  // Fails each compare-and-replace of a lock marker ("storage unreachable")
  // while set (the conditional-write probe still passes); the background
  // release thread reads it while a test changes it.
  std::atomic<bool> swap_fails{false};
  std::optional<EngineError> probe_error;

  Result<backend::ConditionalAnswer> create(const std::string& k, ByteView b) const override {
    if (probe_error && k == "locks/conditional-write-check.json") return fail(*probe_error);
    return inner->create(k, b);
  }
  Result<backend::ConditionalAnswer> compare_and_swap(const std::string& k, ByteView e, ByteView r) const override {
    if (no_compare_and_swap) return backend::ConditionalAnswer();
    std::function<void(const std::string&)> hook;
    {
      std::lock_guard lock(hook_mutex_);
      hook = before_swap_;
    }
    if (hook) hook(k);
    if (swap_fails.load() && k != "locks/conditional-write-check.json")
      return fail(IoError::custom(IoKind::TimedOut, "storage unreachable"));
    return inner->compare_and_swap(k, e, r);
  }
  backend::BackendCapabilities capabilities() const override {
    backend::BackendCapabilities c = inner->capabilities();
    if (conditional_writes) c.conditional_writes = *conditional_writes;
    return c;
  }

  // Test access to the stored objects.
  std::optional<std::string> text(const std::string& key) const {
    auto bytes = backend::read_whole(*inner, key);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
  }
  void store(const std::string& key, std::string_view text) const {
    (void)inner->write(key, ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }

 private:
  mutable std::mutex hook_mutex_;
  std::function<void(const std::string&)> before_swap_;
};

// A repository configuration whose identity is `lineage`.
inline repo::RepoConfig config_with_lineage(std::string lineage) {
  repo::RepoConfig config;
  config.machine_name = "THIS-PC";
  config.created = "2025-01-02T03:04:05+00:00";
  config.lineage_id = std::move(lineage);
  return config;
}

inline repo::Repo provider_repo(
    context::EngineContext& context, std::shared_ptr<backend::StorageBackend> backend,
    std::optional<repo::RepoConfig> config = config_with_lineage("0123456789abcdef0123456789abcdef")) {
  repo::Repo repo = repo::make_repo(context, "cloud://bucket/BrightKeeper/THIS-PC", "THIS-PC", std::move(config));
  repo.backend = std::move(backend);
  return repo;
}

}  // namespace bk::repo_lock::test
