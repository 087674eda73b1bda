#include "engine/backend/memory_backend.hpp"

#include <algorithm>
#include <set>

namespace bk::backend {
namespace {

EngineError missing(const std::string& key) { return EngineError::not_found(key); }

bool equal_bytes(const Bytes& stored, ByteView expected) {
  return std::equal(stored.begin(), stored.end(), expected.begin(), expected.end());
}

}  // namespace

template <class Visit>
void MemoryBackend::for_each_under(const std::string& prefix, Visit&& visit) const {
  for (auto it = objects_.lower_bound(prefix); it != objects_.end() && it->first.starts_with(prefix); ++it)
    if (!visit(it->first, it->second)) return;
}

Result<Bytes> MemoryBackend::get(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto it = objects_.find(key);
  if (it == objects_.end()) return fail(missing(key));
  return it->second;
}

Result<Bytes> MemoryBackend::get_limited(const std::string& key, std::uint64_t limit) const {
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

Status MemoryBackend::put(const std::string& key, ByteView bytes) const {
  Bytes copy(bytes.begin(), bytes.end());
  std::lock_guard lock(mutex_);
  objects_.insert_or_assign(key, std::move(copy));
  return {};
}

Result<ConditionalAnswer> MemoryBackend::put_if_absent(const std::string& key, ByteView bytes) const {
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

Result<ConditionalAnswer> MemoryBackend::probe_if_match_enforcement(const std::string&, ByteView) const {
  return ConditionalAnswer(true);
}

Status MemoryBackend::put_stream(const std::string& key, record::ByteSource& reader, std::uint64_t) const {
  Bytes buffer;
  constexpr std::size_t kPiece = 1 << 20;
  for (;;) {
    std::size_t have = buffer.size();
    buffer.resize(have + kPiece);
    std::size_t n = BK_TRY(reader.read(reinterpret_cast<char*>(buffer.data() + have), kPiece));
    buffer.resize(have + n);
    if (n == 0) break;
  }
  std::lock_guard lock(mutex_);
  objects_.insert_or_assign(key, std::move(buffer));
  return {};
}

Result<bool> MemoryBackend::exists(const std::string& key) const {
  std::lock_guard lock(mutex_);
  return objects_.contains(key);
}

Result<std::vector<ListedObject>> MemoryBackend::list_with_sizes(const std::string& prefix) const {
  std::vector<ListedObject> out;
  std::lock_guard lock(mutex_);
  for_each_under(prefix, [&](const std::string& key, const Bytes& bytes) {
    out.push_back({key, bytes.size()});
    return true;
  });
  return out;
}

Result<std::vector<std::string>> MemoryBackend::list_keys(const std::string& prefix) const {
  std::vector<std::string> out;
  std::lock_guard lock(mutex_);
  for_each_under(prefix, [&](const std::string& key, const Bytes&) {
    out.push_back(key);
    return true;
  });
  return out;
}

Result<std::vector<std::string>> MemoryBackend::list_child_prefixes(const std::string& prefix) const {
  std::size_t first = prefix.find_first_not_of('/');
  std::string base = first == std::string::npos ? "" : prefix.substr(first, prefix.find_last_not_of('/') - first + 1);
  std::string selector = base.empty() ? "" : base + "/";
  std::set<std::string> children;
  std::lock_guard lock(mutex_);
  for_each_under(selector, [&](const std::string& key, const Bytes&) {
    std::string_view rest = std::string_view(key).substr(selector.size());
    std::string_view component = rest.substr(0, rest.find('/'));
    if (!component.empty()) children.insert(base.empty() ? std::string(component) : selector + std::string(component));
    return true;
  });
  return std::vector<std::string>(children.begin(), children.end());
}

Result<bool> MemoryBackend::any_key(const std::string& prefix, const KeyPredicate& predicate) const {
  bool found = false;
  std::lock_guard lock(mutex_);
  for_each_under(prefix, [&](const std::string& key, const Bytes&) {
    found = predicate(key);
    return !found;
  });
  return found;
}

Result<std::uint64_t> MemoryBackend::count_keys(const std::string& prefix, const KeyPredicate& predicate) const {
  std::uint64_t count = 0;
  std::lock_guard lock(mutex_);
  for_each_under(prefix, [&](const std::string& key, const Bytes&) {
    if (predicate(key)) ++count;
    return true;
  });
  return count;
}

Result<PrefixUsage> MemoryBackend::prefix_usage(const std::string& prefix) const {
  PrefixUsage usage;
  std::lock_guard lock(mutex_);
  for_each_under(prefix, [&](const std::string&, const Bytes& bytes) {
    ++usage.objects;
    usage.bytes += bytes.size();
    return true;
  });
  return usage;
}

Status MemoryBackend::delete_object(const std::string& key) const {
  std::lock_guard lock(mutex_);
  objects_.erase(key);
  return {};
}

Status MemoryBackend::delete_many(const std::vector<std::string>& keys) const {
  std::lock_guard lock(mutex_);
  for (const std::string& key : keys) objects_.erase(key);
  return {};
}

std::shared_ptr<StorageBackend> new_memory_backend() { return std::make_shared<MemoryBackend>(); }

}  // namespace bk::backend
