#pragma once
// Storage back ends for tests that pass every operation to another back end
// (`inner`; a memory back end unless one is given). A test's back end derives
// from one of them and overrides only what it changes.
//
// The forms that a back end builds from its other operations unless it has its
// own (whole-buffer and unsynced writes, writes when missing, identity proofs,
// object sizes, prefix bytes) are not passed on: they are built from this back
// end's operations, so that what a test changes in `put`, `exists`,
// `get_limited`, the listings or the prefix usage reaches them too.
// (Header only: tests that use it link bk_backend.)

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/backend/memory_backend.hpp"
#include "engine/backend/storage_backend.hpp"

namespace bk::test {

class ForwardingBackend : public backend::StorageBackend {
 public:
  using Bytes = backend::Bytes;
  using ByteView = backend::ByteView;
  using ConditionalAnswer = backend::ConditionalAnswer;

  explicit ForwardingBackend(std::shared_ptr<backend::StorageBackend> inner = backend::new_memory_backend())
      : inner(std::move(inner)) {}

  Result<Bytes> get(const std::string& k) const override { return inner->get(k); }
  Result<Bytes> get_limited(const std::string& k, std::uint64_t l) const override { return inner->get_limited(k, l); }
  bool writes_are_authoritative() const override { return inner->writes_are_authoritative(); }
  Result<std::uint64_t> abort_stale_uploads(const std::string& p, std::chrono::seconds a,
                                            std::uint64_t l) const override {
    return inner->abort_stale_uploads(p, a, l);
  }
  std::optional<std::string> take_cleanup_notice() const override { return inner->take_cleanup_notice(); }
  Status purge_older_versions_batch(const std::vector<std::string>& k) const override {
    return inner->purge_older_versions_batch(k);
  }
  Status purge_older_versions(const std::string& k) const override { return inner->purge_older_versions(k); }
  Result<Bytes> read_range(const std::string& k, std::uint64_t o, std::uint64_t n) const override {
    return inner->read_range(k, o, n);
  }
  Status put(const std::string& k, ByteView b) const override { return inner->put(k, b); }
  Result<ConditionalAnswer> put_if_absent(const std::string& k, ByteView b) const override {
    return inner->put_if_absent(k, b);
  }
  Result<ConditionalAnswer> compare_and_swap(const std::string& k, ByteView e, ByteView r) const override {
    return inner->compare_and_swap(k, e, r);
  }
  Result<ConditionalAnswer> probe_if_match_enforcement(const std::string& k, ByteView b) const override {
    return inner->probe_if_match_enforcement(k, b);
  }
  backend::ConditionalWriteSupport conditional_write_support() const override {
    return inner->conditional_write_support();
  }
  Status sync_parent(const std::string& k) const override { return inner->sync_parent(k); }
  Status put_stream(const std::string& k, record::ByteSource& r, std::uint64_t s) const override {
    return inner->put_stream(k, r, s);
  }
  Result<bool> exists(const std::string& k) const override { return inner->exists(k); }
  Result<std::vector<backend::ListedObject>> list_with_sizes(const std::string& p) const override {
    return inner->list_with_sizes(p);
  }
  Result<std::vector<std::string>> list_keys(const std::string& p) const override { return inner->list_keys(p); }
  Result<std::vector<std::string>> list_child_prefixes(const std::string& p) const override {
    return inner->list_child_prefixes(p);
  }
  Result<bool> any_key(const std::string& p, const backend::KeyPredicate& f) const override {
    return inner->any_key(p, f);
  }
  Result<std::uint64_t> count_keys(const std::string& p, const backend::KeyPredicate& f) const override {
    return inner->count_keys(p, f);
  }
  Result<backend::PrefixUsage> prefix_usage(const std::string& p) const override { return inner->prefix_usage(p); }
  Status delete_object(const std::string& k) const override { return inner->delete_object(k); }
  Status delete_many(const std::vector<std::string>& k) const override { return inner->delete_many(k); }
  backend::BackendCapabilities capabilities() const override { return inner->capabilities(); }
  bool is_in_memory() const override { return inner->is_in_memory(); }
  Result<std::optional<std::filesystem::path>> confined_local_path(const std::string& k) const override {
    return inner->confined_local_path(k);
  }
  std::optional<std::filesystem::path> local_path(const std::string& k) const override { return inner->local_path(k); }

  std::shared_ptr<backend::StorageBackend> inner;
};

// The same over a store without conditional writes: create-only writes,
// compare-and-replace and the probe of version conditions give no answer, and
// none of them is offered.
class ForwardingBackendWithoutConditionalWrites : public ForwardingBackend {
 public:
  using ForwardingBackend::ForwardingBackend;

  Result<ConditionalAnswer> put_if_absent(const std::string& k, ByteView b) const override {
    return StorageBackend::put_if_absent(k, b);
  }
  Result<ConditionalAnswer> compare_and_swap(const std::string& k, ByteView e, ByteView r) const override {
    return StorageBackend::compare_and_swap(k, e, r);
  }
  Result<ConditionalAnswer> probe_if_match_enforcement(const std::string& k, ByteView b) const override {
    return StorageBackend::probe_if_match_enforcement(k, b);
  }
  backend::ConditionalWriteSupport conditional_write_support() const override {
    return StorageBackend::conditional_write_support();
  }
};

}  // namespace bk::test
