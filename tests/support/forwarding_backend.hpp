#pragma once
// Storage back ends for tests that pass every operation to another back end
// (`inner`; a memory back end unless one is given). A test's back end derives
// from one of them and overrides only what it changes. The operations built
// from the primitives (storage_helpers.hpp) go through this back end's
// primitives, so that what a test changes reaches them too; the local-folder
// capability of the inner back end is passed on.
// (Header only: tests that use it link bk_backend.)

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/backend/memory_backend.hpp"
#include "engine/backend/storage_backend.hpp"
#include "engine/backend/storage_helpers.hpp"

namespace bk::test {

class ForwardingBackend : public backend::StorageBackend {
 public:
  using Bytes = backend::Bytes;
  using ByteView = backend::ByteView;
  using ConditionalAnswer = backend::ConditionalAnswer;

  explicit ForwardingBackend(std::shared_ptr<backend::StorageBackend> inner = backend::new_memory_backend())
      : inner(std::move(inner)) {}

  Result<Bytes> read(const std::string& k, std::uint64_t l) const override { return inner->read(k, l); }
  Result<Bytes> read_range(const std::string& k, std::uint64_t o, std::uint64_t n) const override {
    return inner->read_range(k, o, n);
  }
  Status write(const std::string& k, ByteView b) const override { return inner->write(k, b); }
  Result<ConditionalAnswer> create(const std::string& k, ByteView b) const override { return inner->create(k, b); }
  Result<ConditionalAnswer> compare_and_swap(const std::string& k, ByteView e, ByteView r) const override {
    return inner->compare_and_swap(k, e, r);
  }
  Result<std::vector<backend::ListedObject>> list(const std::string& p) const override { return inner->list(p); }
  Status remove(const std::string& k) const override { return inner->remove(k); }
  Result<std::optional<std::uint64_t>> stat(const std::string& k) const override { return inner->stat(k); }
  backend::BackendCapabilities capabilities() const override { return inner->capabilities(); }
  bool writes_are_authoritative() const override { return inner->writes_are_authoritative(); }
  const backend::LocalFolderAccess* local_folder() const override { return inner->local_folder(); }

  std::shared_ptr<backend::StorageBackend> inner;
};

// The same over a store without conditional writes: create-only writes and
// compare-and-swap give no answer, and the capabilities do not offer them.
class ForwardingBackendWithoutConditionalWrites : public ForwardingBackend {
 public:
  using ForwardingBackend::ForwardingBackend;

  Result<ConditionalAnswer> create(const std::string&, ByteView) const override { return ConditionalAnswer(); }
  Result<ConditionalAnswer> compare_and_swap(const std::string&, ByteView, ByteView) const override {
    return ConditionalAnswer();
  }
  backend::BackendCapabilities capabilities() const override {
    backend::BackendCapabilities c = inner->capabilities();
    c.conditional_writes = false;
    return c;
  }
};

}  // namespace bk::test
