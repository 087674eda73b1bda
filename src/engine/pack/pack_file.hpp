#pragma once
// Version-2 pack files in place, and the loader the pack-reader caches call.
//
// A plaintext pack in a local folder is never loaded whole: its file is opened
// through the repository's bound root folder (never by its full path), its
// footer and trailer are read from the end of the file and each blob is read
// at its offset. A sealed pack must be read whole (and is checked against its id
// first). The loader charges the memory a reader will take to a budget before
// anything is read.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "engine/crypto/repository_keys.hpp"
#include "engine/pack/pack_reader.hpp"
#include "engine/store/repo_store.hpp"
#include "platform/file_system.hpp"

namespace bk::pack {

// Memory charged for parsing a trailer or pack of `n` bytes:
// 4n + 56 × (2 × ⌊n / 51⌋ + 4) + 1024, saturating.
std::uint64_t pack_parse_memory_estimate(std::uint64_t n);

struct LocalPackFile {
  platform::File file;
  std::uint64_t size = 0;
  PackFooter footer;
};

// Takes an opened pack file (others may read, write and delete it meanwhile)
// and checks its size ("pack too small: {path}") and its footer; `path` names
// it in messages.
Result<LocalPackFile> open_local_pack_file(platform::File file, const std::filesystem::path& path);

// Reads the trailer of an opened file and keeps the handle: JSON, the path's
// identity, every hash, every entry's lengths.
Result<PackReader> open_pack_file_reader(LocalPackFile file, const std::filesystem::path& path);

// A pack file outside any repository as a reader: read in place without keys;
// read whole, checked against its name's id and unsealed with keys. A link at
// the path, a folder, a named pipe or any other entry that is not a regular
// file is refused without waiting.
Result<PackReader> open_local_pack_reader(platform::FileSystem& files, const std::filesystem::path& path,
                                          const crypto::RepositoryKeys* keys);

// Memory shared by the readers a cache holds. `reserve` may wait or evict;
// `release` gives the memory back and wakes waiters.
class ParseMemoryBudget {
 public:
  virtual ~ParseMemoryBudget() = default;
  virtual Status reserve(std::uint64_t bytes) = 0;
  virtual void release(std::uint64_t bytes) = 0;
};

// A budget without a limit.
ParseMemoryBudget& unlimited_parse_budget();

// Memory held for one reader; given back when it goes away.
class BudgetReservation {
 public:
  BudgetReservation() = default;
  BudgetReservation(ParseMemoryBudget* budget, std::uint64_t bytes) : budget_(budget), bytes_(bytes) {}
  BudgetReservation(BudgetReservation&& o) noexcept : budget_(std::exchange(o.budget_, nullptr)), bytes_(o.bytes_) {}
  BudgetReservation& operator=(BudgetReservation&& o) noexcept {
    if (this != &o) {
      reset();
      budget_ = std::exchange(o.budget_, nullptr);
      bytes_ = o.bytes_;
    }
    return *this;
  }
  ~BudgetReservation() { reset(); }
  std::uint64_t bytes() const { return budget_ ? bytes_ : 0; }
  void reset() {
    if (budget_) std::exchange(budget_, nullptr)->release(bytes_);
  }

 private:
  ParseMemoryBudget* budget_ = nullptr;
  std::uint64_t bytes_ = 0;
};

struct LoadedPackReader {
  PackReader reader;
  BudgetReservation reservation;
};

// Opens the version-2 pack `pack_id` for a cache. The whole object is read
// (charged twice its size plus the estimate), checked against its id and
// unsealed when `whole` is set or the store holds keys; a local plaintext file
// is read in place, and a plaintext object of a back end with range reads is
// read by ranges (both charged the trailer's estimate).
Result<LoadedPackReader> load_pack_reader(const store::RepoStore& store, std::string_view pack_id, bool whole,
                                          ParseMemoryBudget& budget);

}  // namespace bk::pack
