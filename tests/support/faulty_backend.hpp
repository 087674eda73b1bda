#pragma once
// A storage back end for tests that passes every operation to a real back end
// and can be told to fail or corrupt writes, to answer as a remote store, or
// to count calls. (Header only: tests that use it link bk_backend.)

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/backend/storage_backend.hpp"

namespace bk::test {

class FaultyBackend final : public backend::StorageBackend {
 public:
  using Bytes = backend::Bytes;
  using ByteView = backend::ByteView;

  explicit FaultyBackend(std::shared_ptr<backend::StorageBackend> inner) : inner_(std::move(inner)) {}

  // Replaces `put`: called with the key, the bytes and the real back end.
  std::function<Status(const std::string&, ByteView, const backend::StorageBackend&)> on_put;
  // Replaces `put_if_absent` in the same way.
  std::function<Result<backend::ConditionalAnswer>(const std::string&, ByteView, const backend::StorageBackend&)>
      on_put_if_absent;
  std::optional<backend::ConditionalAnswer> probe_answer;  // overrides probe_if_match_enforcement
  std::optional<bool> remote;         // overrides the real back end's answer
  std::optional<bool> authoritative;  // overrides writes_are_authoritative
  mutable std::atomic<int> puts{0}, creates{0}, exists_calls{0}, proofs{0};

  Result<Bytes> get(const std::string& k) const override { return inner_->get(k); }
  Result<Bytes> get_limited(const std::string& k, std::uint64_t l) const override { return inner_->get_limited(k, l); }
  Status prove_identity(const std::string& k, const backend::ObjectIdentity& e) const override {
    ++proofs;
    return inner_->prove_identity(k, e);
  }
  bool writes_are_authoritative() const override {
    return authoritative ? *authoritative : inner_->writes_are_authoritative();
  }
  Result<Bytes> read_range(const std::string& k, std::uint64_t o, std::uint64_t n) const override {
    return inner_->read_range(k, o, n);
  }
  Status put(const std::string& k, ByteView b) const override {
    ++puts;
    return on_put ? on_put(k, b, *inner_) : inner_->put(k, b);
  }
  Result<backend::ConditionalAnswer> put_if_absent(const std::string& k, ByteView b) const override {
    ++creates;
    return on_put_if_absent ? on_put_if_absent(k, b, *inner_) : inner_->put_if_absent(k, b);
  }
  Result<backend::ConditionalAnswer> compare_and_swap(const std::string& k, ByteView e, ByteView r) const override {
    return inner_->compare_and_swap(k, e, r);
  }
  Result<backend::ConditionalAnswer> probe_if_match_enforcement(const std::string& k, ByteView b) const override {
    if (probe_answer) return *probe_answer;
    return inner_->probe_if_match_enforcement(k, b);
  }
  backend::ConditionalWriteSupport conditional_write_support() const override {
    return inner_->conditional_write_support();
  }
  Status put_stream(const std::string& k, record::ByteSource& r, std::uint64_t s) const override {
    return inner_->put_stream(k, r, s);
  }
  Result<bool> exists(const std::string& k) const override {
    ++exists_calls;
    return inner_->exists(k);
  }
  Result<std::vector<backend::ListedObject>> list_with_sizes(const std::string& p) const override {
    return inner_->list_with_sizes(p);
  }
  Result<std::vector<std::string>> list_keys(const std::string& p) const override { return inner_->list_keys(p); }
  Result<bool> any_key(const std::string& p, const backend::KeyPredicate& f) const override {
    return inner_->any_key(p, f);
  }
  Result<std::uint64_t> count_keys(const std::string& p, const backend::KeyPredicate& f) const override {
    return inner_->count_keys(p, f);
  }
  Result<backend::PrefixUsage> prefix_usage(const std::string& p) const override { return inner_->prefix_usage(p); }
  Status delete_object(const std::string& k) const override { return inner_->delete_object(k); }
  Status delete_many(const std::vector<std::string>& k) const override { return inner_->delete_many(k); }
  backend::BackendCapabilities capabilities() const override {
    auto c = inner_->capabilities();
    if (remote) c.remote = *remote;
    return c;
  }
  bool is_in_memory() const override { return inner_->is_in_memory(); }

 private:
  std::shared_ptr<backend::StorageBackend> inner_;
};

}  // namespace bk::test
