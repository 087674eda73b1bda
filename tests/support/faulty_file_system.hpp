#pragma once
// The operating system's file system with faults a test chooses: chosen calls
// of an operation fail (after an optional action, to change files while the
// operation is under way), every call is counted, and folder flushes are
// counted per folder. A test hands it to the component under test: to an
// engine context through its options (`test_engine_options(files)`), or to a
// component that takes a file system of its own (a shard folder, say).

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/posix_file_system.hpp"

namespace bk::test {

class FaultyFileSystem : public platform::PosixFileSystem {
 public:
  enum class Call : std::uint8_t {
    FolderFlush,  // flushes of open folders
    FileFlush,    // flushes of open files
    Rename,       // renames, relative to folders or by path
    Write,        // writes of open files
  };

  // Calls [first, first + count) of `call`, counted from 0, run `before` (when
  // given) and fail with `error` instead of reaching the file system.
  void fail(Call call, int first, int count, IoError error, std::function<void()> before = {});
  // Call `n` of `call` runs `action` first and then goes ahead.
  void at(Call call, int n, std::function<void()> action);
  // The calls of `call` so far.
  int calls(Call call) const;
  // The folder flushes so far, by the folder's file index (inode number).
  std::map<std::uint64_t, int> folder_flushes() const;

  platform::IoStatus flush_folder(const platform::Folder& folder) override;
  platform::IoStatus flush_file(const platform::File& file) override;
  platform::IoStatus rename_at(const platform::Folder& from_folder, std::string_view from,
                               const platform::Folder& to_folder, std::string_view to,
                               platform::RenameMode mode) override;
  platform::IoStatus rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) override;
  platform::IoStatus write_all(const platform::File& file, std::span<const std::uint8_t> bytes) override;

 private:
  struct Fault {
    Call call;
    int first = 0;
    int count = 0;
    std::optional<IoError> error;  // none: only `before` runs
    std::function<void()> before;
  };
  // Counts the call; the failure when it is one of the chosen ones.
  platform::IoStatus enter(Call call);

  mutable std::mutex mutex_;
  std::vector<Fault> faults_;
  std::map<Call, int> calls_;
  std::map<std::uint64_t, int> folder_flushes_;
};

}  // namespace bk::test
