#include "engine/pack_index/blob_cache.hpp"

namespace bk::pack_index {

BlobCache::Blob BlobCache::get(std::string_view hash) {
  std::lock_guard lock(mutex_);
  auto it = index_.find(std::string(hash));
  if (it == index_.end()) return nullptr;
  order_.splice(order_.begin(), order_, it->second);
  return it->second->blob;
}

void BlobCache::put(std::string_view hash, Blob blob) {
  if (!blob || blob->size() > kMaxBlob || blob->size() > capacity_) return;
  std::lock_guard lock(mutex_);
  std::string key(hash);
  if (auto it = index_.find(key); it != index_.end()) {
    held_ -= it->second->blob->size();
    order_.erase(it->second);
    index_.erase(it);
  }
  held_ += blob->size();
  order_.push_front(Entry{key, std::move(blob)});
  index_.emplace(std::move(key), order_.begin());
  while (held_ > capacity_ && !order_.empty()) {
    held_ -= order_.back().blob->size();
    index_.erase(order_.back().hash);
    order_.pop_back();
  }
}

bool BlobCache::empty() const {
  std::lock_guard lock(mutex_);
  return order_.empty();
}

}  // namespace bk::pack_index
