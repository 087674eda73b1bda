#include "engine/backend/memory_backend.hpp"

#include <algorithm>

namespace bk::backend {
namespace {

EngineError missing(const std::string& key) { return EngineError::not_found(key); }

bool equal_bytes(const Bytes& stored, ByteView expected) {
  return std::equal(stored.begin(), stored.end(), expected.begin(), expected.end());
}

}  // namespace

Result<Bytes> MemoryBackend::read(const std::string& key, std::uint64_t limit) const {
  std::lock_guard lock(mutex_);
  auto it = objects_.find(key);
  if (it == objects_.end()) return fail(missing(key));
  if (it->second.size() > limit) return fail(read_limit_error(key, limit));
  return it->second;
}

Result<Bytes> MemoryBackend::read_range(const std::string& key, std::uint64_t offset, std::uint64_t length) const {
  std::lock_guard lock(mutex_);
  auto it = objects_.find(key);
  if (it == objects_.end()) return fail(missing(key));
  const Bytes& stored = it->second;
  std::uint64_t end = 0;
  if (__builtin_add_overflow(offset, length, &end) || end > stored.size()) return fail_other("range out of bounds");
  return Bytes(stored.begin() + static_cast<std::ptrdiff_t>(offset), stored.begin() + static_cast<std::ptrdiff_t>(end));
}

Status MemoryBackend::write(const std::string& key, ByteView bytes) const {
  Bytes copy(bytes.begin(), bytes.end());
  std::lock_guard lock(mutex_);
  objects_.insert_or_assign(key, std::move(copy));
  return {};
}

Result<ConditionalAnswer> MemoryBackend::create(const std::string& key, ByteView bytes) const {
  std::lock_guard lock(mutex_);
  auto [it, inserted] = objects_.try_emplace(key);
  if (inserted) it->second.assign(bytes.begin(), bytes.end());
  return ConditionalAnswer(inserted);
}

Result<ConditionalAnswer> MemoryBackend::compare_and_swap(const std::string& key, ByteView expected,
                                                          ByteView replacement) const {
  std::lock_guard lock(mutex_);
  auto it = objects_.find(key);
  if (it == objects_.end() || !equal_bytes(it->second, expected)) return ConditionalAnswer(false);
  it->second.assign(replacement.begin(), replacement.end());
  return ConditionalAnswer(true);
}

Result<std::vector<ListedObject>> MemoryBackend::list(const std::string& prefix) const {
  std::vector<ListedObject> out;
  std::lock_guard lock(mutex_);
  for (auto it = objects_.lower_bound(prefix); it != objects_.end() && it->first.starts_with(prefix); ++it)
    out.push_back({it->first, it->second.size()});
  return out;
}

Status MemoryBackend::remove(const std::string& key) const {
  std::lock_guard lock(mutex_);
  objects_.erase(key);
  return {};
}

Result<std::optional<std::uint64_t>> MemoryBackend::stat(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto it = objects_.find(key);
  if (it == objects_.end()) return std::optional<std::uint64_t>();
  return std::optional<std::uint64_t>(it->second.size());
}

std::shared_ptr<StorageBackend> new_memory_backend() { return std::make_shared<MemoryBackend>(); }

}  // namespace bk::backend
