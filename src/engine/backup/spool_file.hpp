#pragma once
// A temporary spool file of a backup run: long lists of records (scanned
// items, the new entries of a root) are written to it and read back once, in
// order, so that they never have to be held in memory. The file is a zstd
// stream (level 1) of JSON lines: one compact record and a line feed each.
// Its name is 24 random hexadecimal digits and ".spool"; it is removed when
// its handle goes away. A handle belongs to one thread at a time.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/error/engine_error.hpp"
#include "engine/record/record.hpp"
#include "platform/file_system.hpp"
#include "platform/random.hpp"

namespace bk::backup {

// The longest line a spool file gives back: 2 GiB. The longest records are new
// entries of large files with their chunk lists; a restore point keeps an entry
// only inside one file-list part of at most 1 GiB, so every record a backup can
// store fits with room to spare. A line that runs on past it (a damaged file whose
// few compressed bytes expand without a line feed) fails instead of filling memory.
inline constexpr std::size_t kMaxSpoolLineLen = std::size_t{2} << 30;

class SpoolFile {
 public:
  // Creates a new spool file in `folder` (made with its parents when missing),
  // ready for writing. Reading refuses a line longer than `max_line_len` bytes
  // (without its line feed): "a temporary file holds a line longer than N bytes".
  // The file's name is drawn from `random`; the file is reached through `files`.
  static Result<SpoolFile> create(platform::FileSystem& files, const std::filesystem::path& folder,
                                  std::size_t max_line_len = kMaxSpoolLineLen,
                                  const platform::RandomSource& random = platform::system_random());

  SpoolFile(SpoolFile&&) noexcept;
  SpoolFile& operator=(SpoolFile&&) noexcept;
  ~SpoolFile();

  // Appends one record as a compact JSON line. Refused once reading has begun
  // ("a temporary list was written after it was read").
  template <class T>
  Status write(const T& value) {
    line_.clear();
    record::write_json(line_, value);
    line_.push_back('\n');
    return write_line(line_);
  }

  // The next record, or nothing after the last. The first read finishes the
  // written stream and switches the file to reading, once.
  template <class T>
  Result<std::optional<T>> read_next() {
    auto line = BK_TRY(next_line());
    if (!line) return std::optional<T>();
    auto value = record::from_json<T>(*line);
    if (!value) return fail(std::move(value).error());
    return std::optional<T>(std::move(*value));
  }

  // Up to `count` records in file order; fewer (or none) at the end of the file.
  template <class T>
  Result<std::vector<T>> read_batch(std::size_t count) {
    std::vector<T> batch;
    while (batch.size() < count) {
      auto next = BK_TRY(read_next<T>());
      if (!next) break;
      batch.push_back(std::move(*next));
    }
    return batch;
  }

  std::uint64_t records_written() const;
  const std::filesystem::path& path() const;

 private:
  struct State;
  explicit SpoolFile(std::unique_ptr<State> state);
  Status write_line(std::string_view line);
  // The next line without its line feed; nothing at the end of the file.
  Result<std::optional<std::string_view>> next_line();

  std::unique_ptr<State> state_;
  std::string line_;
};

// Scanned items are read back in batches of this many.
inline constexpr std::size_t kScanSpoolBatch = 8192;

}  // namespace bk::backup
