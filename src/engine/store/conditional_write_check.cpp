#include "engine/store/conditional_write_check.hpp"

#include <cstdio>

#include "engine/store/store_backend_access.hpp"
#include "engine/store/store_services.hpp"
#include "engine/util/byte_text.hpp"

namespace bk::store {
namespace {

void warn_unfenced() {
  std::fputs(
      "BrightKeeper: this backup location's storage did not refuse a conflicting write, so BrightKeeper cannot detect "
      "another computer writing to it at the same time. This provider cannot fence repository writers across "
      "computers. Keep this backup location owned by one active computer; before adoption, stop and retire the old "
      "computer's schedules and cleanup tasks.\n",
      stderr);
}

ByteView probe_bytes() { return util::as_bytes(kConditionalWriteProbe); }

// The probe itself: true when the storage honours conditional writes.
Result<bool> probe(const RepoStore& store) {
  if (BK_TRY(create_repository_object(store, kConditionalWriteProbeKey, probe_bytes())) == CreateOutcome::Unsupported)
    return false;
  // A first write that met an earlier probe object is normal; the second must be refused.
  if (BK_TRY(create_repository_object(store, kConditionalWriteProbeKey, probe_bytes())) != CreateOutcome::AlreadyPresent)
    return false;
  return BK_TRY(confirm_repository_object_write(store, kConditionalWriteProbeKey, probe_bytes())) == true;
}

}  // namespace

Result<CreateOutcome> create_repository_object(const RepoStore& store, std::string_view key, ByteView bytes) {
  if (store.read_only_reason) return fail_user(ErrorKind::RepoReadOnly, *store.read_only_reason);
  std::string bkey = BK_TRY(checked_backend_key(store, key));
  backend::ConditionalAnswer created = BK_TRY(StoreBackendAccess::of(store).create(bkey, bytes));
  if (!created) return CreateOutcome::Unsupported;
  return *created ? CreateOutcome::Created : CreateOutcome::AlreadyPresent;
}

Result<backend::ConditionalAnswer> swap_repository_object(const RepoStore& store, std::string_view key,
                                                          ByteView expected, ByteView replacement) {
  if (store.read_only_reason) return fail_user(ErrorKind::RepoReadOnly, *store.read_only_reason);
  std::string bkey = BK_TRY(checked_backend_key(store, key));
  return StoreBackendAccess::of(store).compare_and_swap(bkey, expected, replacement);
}

Result<backend::ConditionalAnswer> confirm_repository_object_write(const RepoStore& store, std::string_view key,
                                                                   ByteView bytes) {
  // Content the object cannot hold when it holds `bytes`; the replacement
  // is `bytes` itself, so even a store that swaps anyway changes nothing.
  Bytes other(bytes.begin(), bytes.end());
  other.push_back('\n');
  backend::ConditionalAnswer swapped = BK_TRY(swap_repository_object(store, key, other, bytes));
  if (!swapped) return swapped;
  return backend::ConditionalAnswer(!*swapped);
}

std::string conditional_write_cache_key(std::string_view provider, std::string_view account,
                                        std::string_view container, std::string_view prefix) {
  std::string key;
  key.append(provider).append("\n").append(account).append("\n").append(container).append("\n").append(prefix);
  return key;
}

Result<bool> check_conditional_write_support(const RepoStore& store, const std::optional<std::string>& cache_key) {
  if (!store.capabilities().conditional_writes) return false;
  ConditionalWriteAnswers& remembered = store_services(store).conditional_writes;
  if (cache_key) {
    std::lock_guard lock(remembered.mutex);
    if (auto hit = remembered.answers.find(*cache_key); hit != remembered.answers.end()) return hit->second;
  }
  bool honoured = BK_TRY(probe(store));
  if (!honoured) warn_unfenced();
  if (cache_key) {
    std::lock_guard lock(remembered.mutex);
    remembered.answers.insert_or_assign(*cache_key, honoured);
  }
  return honoured;
}

}  // namespace bk::store
