#pragma once
// A back end that keeps every object in this process's memory, for scratch
// repositories (a recovered pack is staged here and read back through the pack
// reader without touching the destination). Nothing survives the back end.
// Every conditional operation is supported; reads return copies and writes
// store copies. One mutex guards the map, so every listing is a snapshot of one
// moment and the conditional writes are atomic.

#include <map>
#include <memory>
#include <mutex>

#include "engine/backend/storage_backend.hpp"

namespace bk::backend {

class MemoryBackend final : public StorageBackend {
 public:
  Result<Bytes> get(const std::string& key) const override;
  Result<Bytes> get_limited(const std::string& key, std::uint64_t limit) const override;
  Result<Bytes> read_range(const std::string& key, std::uint64_t offset, std::uint64_t length) const override;
  Status put(const std::string& key, ByteView bytes) const override;
  Result<ConditionalAnswer> put_if_absent(const std::string& key, ByteView bytes) const override;
  Result<ConditionalAnswer> compare_and_swap(const std::string& key, ByteView expected,
                                             ByteView replacement) const override;
  Result<ConditionalAnswer> probe_if_match_enforcement(const std::string& key, ByteView bytes) const override;
  ConditionalWriteSupport conditional_write_support() const override { return {true, true}; }
  Status put_stream(const std::string& key, record::ByteSource& reader, std::uint64_t expected_size) const override;
  Result<bool> exists(const std::string& key) const override;
  Result<std::vector<ListedObject>> list_with_sizes(const std::string& prefix) const override;
  Result<std::vector<std::string>> list_keys(const std::string& prefix) const override;
  Result<std::vector<std::string>> list_child_prefixes(const std::string& prefix) const override;
  Result<bool> any_key(const std::string& prefix, const KeyPredicate& predicate) const override;
  Result<std::uint64_t> count_keys(const std::string& prefix, const KeyPredicate& predicate) const override;
  Result<PrefixUsage> prefix_usage(const std::string& prefix) const override;
  Status delete_object(const std::string& key) const override;
  Status delete_many(const std::vector<std::string>& keys) const override;
  BackendCapabilities capabilities() const override { return {true, true, true}; }
  bool is_in_memory() const override { return true; }

 private:
  // Calls `visit` for every stored object whose key begins with `prefix`, in
  // key order, while the map is locked; `visit` answers false to stop.
  template <class Visit>
  void for_each_under(const std::string& prefix, Visit&& visit) const;

  mutable std::mutex mutex_;
  mutable std::map<std::string, Bytes, std::less<>> objects_;
};

std::shared_ptr<StorageBackend> new_memory_backend();

}  // namespace bk::backend
