#pragma once
// Decoded blobs kept for reuse by restores: blobs of at most 16 MiB, the least
// recently used given up first once the byte capacity is reached. Shared by
// threads; entries are shared read-only buffers.

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace bk::pack_index {

class BlobCache {
 public:
  static constexpr std::uint64_t kMaxBlob = 16 * 1024 * 1024;
  using Blob = std::shared_ptr<const std::vector<std::uint8_t>>;

  explicit BlobCache(std::uint64_t capacity_bytes) : capacity_(capacity_bytes) {}

  Blob get(std::string_view hash);
  void put(std::string_view hash, Blob blob);
  bool empty() const;

 private:
  struct Entry {
    std::string hash;
    Blob blob;
  };
  mutable std::mutex mutex_;
  std::uint64_t capacity_;
  std::uint64_t held_ = 0;
  std::list<Entry> order_;  // most recent first
  std::unordered_map<std::string, std::list<Entry>::iterator> index_;
};

}  // namespace bk::pack_index
