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

  // Replaces `write`: called with the key, the bytes and the real back end.
  std::function<Status(const std::string&, ByteView, const backend::StorageBackend&)> on_write;
  // Replaces `create` in the same way.
  std::function<Result<backend::ConditionalAnswer>(const std::string&, ByteView, const backend::StorageBackend&)>
      on_create;
  std::optional<backend::ConditionalAnswer> swap_answer;  // overrides compare_and_swap (nothing is written)
  std::optional<bool> remote;  // overrides the real back end's answer
  // Whole-object reads (identity proofs read the object), writes, create-only
  // writes and status queries.
  mutable std::atomic<int> reads{0}, writes{0}, creates{0}, stats{0};

  Result<Bytes> read(const std::string& k, std::uint64_t l) const override {
    ++reads;
    return inner->read(k, l);
  }
  Status write(const std::string& k, ByteView b) const override {
    ++writes;
    return on_write ? on_write(k, b, *inner) : inner->write(k, b);
  }
  Result<backend::ConditionalAnswer> create(const std::string& k, ByteView b) const override {
    ++creates;
    return on_create ? on_create(k, b, *inner) : inner->create(k, b);
  }
  Result<backend::ConditionalAnswer> compare_and_swap(const std::string& k, ByteView e, ByteView r) const override {
    if (swap_answer) return *swap_answer;
    return inner->compare_and_swap(k, e, r);
  }
  Result<std::optional<std::uint64_t>> stat(const std::string& k) const override {
    ++stats;
    return inner->stat(k);
  }
  backend::BackendCapabilities capabilities() const override {
    auto c = inner->capabilities();
    if (remote) c.remote = *remote;
    return c;
  }
};

}  // namespace bk::test
