#include "support/faulty_file_system.hpp"

#include <utility>

namespace bk::test {

void FaultyFileSystem::fail(Call call, int first, int count, IoError error, std::function<void()> before) {
  std::lock_guard lock(mutex_);
  faults_.push_back({call, first, count, std::move(error), std::move(before)});
}

void FaultyFileSystem::at(Call call, int n, std::function<void()> action) {
  std::lock_guard lock(mutex_);
  faults_.push_back({call, n, 1, std::nullopt, std::move(action)});
}

int FaultyFileSystem::calls(Call call) const {
  std::lock_guard lock(mutex_);
  auto it = calls_.find(call);
  return it == calls_.end() ? 0 : it->second;
}

std::map<std::uint64_t, int> FaultyFileSystem::folder_flushes() const {
  std::lock_guard lock(mutex_);
  return folder_flushes_;
}

platform::IoStatus FaultyFileSystem::enter(Call call) {
  std::function<void()> before;
  std::optional<IoError> error;
  {
    std::lock_guard lock(mutex_);
    int n = calls_[call]++;
    for (const Fault& f : faults_) {
      if (f.call == call && n >= f.first && n < f.first + f.count) {
        before = f.before;
        error = f.error;
        break;
      }
    }
  }
  if (before) before();
  if (error) return std::unexpected(std::move(*error));
  return {};
}

platform::IoStatus FaultyFileSystem::flush_folder(const platform::Folder& folder) {
  if (auto id = folder.identity()) {
    std::lock_guard lock(mutex_);
    ++folder_flushes_[id->file_index];
  }
  BK_TRY_VOID(enter(Call::FolderFlush));
  return PosixFileSystem::flush_folder(folder);
}

platform::IoStatus FaultyFileSystem::flush_file(const platform::File& file) {
  BK_TRY_VOID(enter(Call::FileFlush));
  return PosixFileSystem::flush_file(file);
}

platform::IoStatus FaultyFileSystem::rename_at(const platform::Folder& from_folder, std::string_view from,
                                               const platform::Folder& to_folder, std::string_view to,
                                               platform::RenameMode mode) {
  BK_TRY_VOID(enter(Call::Rename));
  return PosixFileSystem::rename_at(from_folder, from, to_folder, to, mode);
}

platform::IoStatus FaultyFileSystem::rename_no_replace(const std::filesystem::path& from,
                                                       const std::filesystem::path& to) {
  BK_TRY_VOID(enter(Call::Rename));
  return PosixFileSystem::rename_no_replace(from, to);
}

platform::IoStatus FaultyFileSystem::write_all(const platform::File& file, std::span<const std::uint8_t> bytes) {
  BK_TRY_VOID(enter(Call::Write));
  return PosixFileSystem::write_all(file, bytes);
}

}  // namespace bk::test
