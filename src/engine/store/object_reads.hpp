#pragma once
// Reads of parts of repository objects, object sizes and folder flushes by
// repository-relative key. Like every store operation they check the view's
// prefix and the key first (see key_rules.hpp) and hand back-end errors on
// unchanged.

#include <atomic>
#include <cstdint>
#include <string_view>

#include "engine/store/repo_store.hpp"

namespace bk::store {

// The counts of ranged reads of one engine context: all of them, and those of
// pack data (keys under "packs/").
struct RepositoryRangeReadStats {
  std::atomic<std::uint64_t> reads{0};
  std::atomic<std::uint64_t> bytes{0};
  std::atomic<std::uint64_t> pack_reads{0};
  std::atomic<std::uint64_t> pack_bytes{0};
};
RepositoryRangeReadStats& repository_range_read_stats(const RepoStore& store);

// `length` bytes from `offset`, as the back end returns them (callers check the
// length where it matters). Waits for or fails on the operation control first.
Result<Bytes> read_repository_object_range(const RepoStore& store, std::string_view key, std::uint64_t offset,
                                           std::uint64_t length);

// The object's stored size. An absent object is a `NotFound` error "object
// not found: {key}".
Result<std::uint64_t> repository_object_size(const RepoStore& store, std::string_view key);

// Makes the folder entry that holds `key` durable (local folders flush the
// folder; other back ends do nothing).
Status sync_repository_key(const RepoStore& store, std::string_view key);

// (Whole-object reads are counted by `count_object_read` of repo_store.hpp.)

}  // namespace bk::store
