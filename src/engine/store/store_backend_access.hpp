#pragma once
// The back end behind a store view, for the store area's own operations only
// (repo_store.cpp, object_reads.cpp, conditional_write_check.cpp). Every other
// area goes through the view's operations.

#include <string>
#include <string_view>

#include "engine/backend/storage_backend.hpp"
#include "engine/store/repo_store.hpp"

namespace bk::store {

class StoreBackendAccess {
 public:
  static const backend::StorageBackend& of(const RepoStore& store) { return *store.backend_; }
};

// The view's prefix and the key checked (see key_rules.hpp); the back-end key.
Result<std::string> checked_backend_key(const RepoStore& store, std::string_view key);

}  // namespace bk::store
