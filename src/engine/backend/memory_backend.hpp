#pragma once
// A back end that keeps every object in this process's memory, for scratch
// repositories (a recovered pack is staged here and read back through the pack
// reader without touching the destination). Nothing survives the back end.
// Every conditional operation is supported; reads return copies and writes
// store copies. One mutex guards the map, so every listing is a snapshot of one
// moment and the conditional writes are atomic. Keys are text: a listing takes
// every key that begins with the prefix.

#include <map>
#include <memory>
#include <mutex>

#include "engine/backend/storage_backend.hpp"

namespace bk::backend {

class MemoryBackend final : public StorageBackend {
 public:
  Result<Bytes> read(const std::string& key, std::uint64_t limit) const override;
  Result<Bytes> read_range(const std::string& key, std::uint64_t offset, std::uint64_t length) const override;
  Status write(const std::string& key, ByteView bytes) const override;
  Result<ConditionalAnswer> create(const std::string& key, ByteView bytes) const override;
  Result<ConditionalAnswer> compare_and_swap(const std::string& key, ByteView expected,
                                             ByteView replacement) const override;
  Result<std::vector<ListedObject>> list(const std::string& prefix) const override;
  Status remove(const std::string& key) const override;
  Result<std::optional<std::uint64_t>> stat(const std::string& key) const override;
  BackendCapabilities capabilities() const override { return {true, true, true}; }

 private:
  mutable std::mutex mutex_;
  mutable std::map<std::string, Bytes, std::less<>> objects_;
};

std::shared_ptr<StorageBackend> new_memory_backend();

}  // namespace bk::backend
