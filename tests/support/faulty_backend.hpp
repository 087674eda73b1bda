#pragma once
// A storage back end for tests that passes every operation to a real back end
// and can be told to fail or corrupt writes, to answer as a remote store, or
// to count calls. (Header only: tests that use it link bk_backend.)

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "support/forwarding_backend.hpp"

namespace bk::test {

class FaultyBackend final : public ForwardingBackend {
 public:
  explicit FaultyBackend(std::shared_ptr<backend::StorageBackend> inner) : ForwardingBackend(std::move(inner)) {}

  // Replaces `put`: called with the key, the bytes and the real back end.
  std::function<Status(const std::string&, ByteView, const backend::StorageBackend&)> on_put;
  // Replaces `put_if_absent` in the same way.
  std::function<Result<backend::ConditionalAnswer>(const std::string&, ByteView, const backend::StorageBackend&)>
      on_put_if_absent;
  std::optional<backend::ConditionalAnswer> probe_answer;  // overrides probe_if_match_enforcement
  std::optional<bool> remote;         // overrides the real back end's answer
  std::optional<bool> authoritative;  // overrides writes_are_authoritative
  mutable std::atomic<int> puts{0}, creates{0}, exists_calls{0}, proofs{0};

  Status prove_identity(const std::string& k, const backend::ObjectIdentity& e) const override {
    ++proofs;
    return inner->prove_identity(k, e);
  }
  bool writes_are_authoritative() const override {
    return authoritative ? *authoritative : inner->writes_are_authoritative();
  }
  Status put(const std::string& k, ByteView b) const override {
    ++puts;
    return on_put ? on_put(k, b, *inner) : inner->put(k, b);
  }
  Result<backend::ConditionalAnswer> put_if_absent(const std::string& k, ByteView b) const override {
    ++creates;
    return on_put_if_absent ? on_put_if_absent(k, b, *inner) : inner->put_if_absent(k, b);
  }
  Result<backend::ConditionalAnswer> probe_if_match_enforcement(const std::string& k, ByteView b) const override {
    if (probe_answer) return *probe_answer;
    return inner->probe_if_match_enforcement(k, b);
  }
  Result<bool> exists(const std::string& k) const override {
    ++exists_calls;
    return inner->exists(k);
  }
  backend::BackendCapabilities capabilities() const override {
    auto c = inner->capabilities();
    if (remote) c.remote = *remote;
    return c;
  }
};

}  // namespace bk::test
