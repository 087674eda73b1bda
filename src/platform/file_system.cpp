#include "platform/file_system.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/posix_file_system.hpp"

namespace bk::platform {
namespace {

constexpr std::int32_t kSharingViolation = 32;
constexpr std::int32_t kLockViolation = 33;
constexpr int kRenameAttempts = 8;

// A replacing rename in one folder, tried again while another holder has the
// file in use.
IoStatus rename_with_retry(const Folder& folder, std::string_view from, std::string_view to) {
  auto wait = std::chrono::milliseconds(5);
  for (int attempt = 1;; ++attempt) {
    IoStatus renamed = folder.rename(from, folder, to, RenameMode::Replace);
    if (renamed) return renamed;
    auto code = renamed.error().raw_os_error();
    bool conflict = code && (*code == kSharingViolation || *code == kLockViolation);
    if (!conflict || attempt == kRenameAttempts) return renamed;
    std::this_thread::sleep_for(wait);
    wait = std::min(wait * 2, std::chrono::milliseconds(250));
  }
}

}  // namespace

IoResult<std::size_t> File::read(std::span<std::uint8_t> out) const { return fs_->read(*this, out); }
IoResult<std::size_t> File::read_at(std::span<std::uint8_t> out, std::uint64_t offset) const {
  return fs_->read_at(*this, out, offset);
}
IoStatus File::write_all(std::span<const std::uint8_t> bytes) const { return fs_->write_all(*this, bytes); }
IoStatus File::flush() const { return fs_->flush_file(*this); }
IoResult<EntryStatus> File::status() const { return fs_->file_status(*this); }
IoResult<FileIdentity> File::identity() const { return fs_->file_identity(*this); }
IoStatus File::rewind() const { return fs_->rewind(*this); }
IoStatus File::set_modified_time(std::int64_t unix_ns) const { return fs_->set_modified_time(*this, unix_ns); }
void File::advise_sequential() const { fs_->advise_sequential(*this); }
IoStatus File::lock(LockKind kind) const { return fs_->lock(*this, kind); }
IoResult<bool> File::try_lock(LockKind kind) const { return fs_->try_lock(*this, kind); }
IoStatus File::unlock() const { return fs_->unlock(*this); }

IoResult<File> Folder::open_file(std::string_view name, const FileOptions& options) const {
  return fs_->open_file_at(*this, name, options);
}
IoResult<Folder> Folder::open_folder(std::string_view name) const { return fs_->open_folder_at(*this, name); }
IoResult<Folder> Folder::open_below(const std::filesystem::path& relative, const FolderWalk& walk) const {
  return fs_->open_below(*this, relative, walk);
}
IoResult<EntryStatus> Folder::status_of(std::string_view name) const { return fs_->status_at(*this, name); }
IoStatus Folder::remove(std::string_view name) const { return fs_->remove_at(*this, name); }
IoStatus Folder::rename(std::string_view from, const Folder& target, std::string_view to, RenameMode mode) const {
  return fs_->rename_at(*this, from, target, to, mode);
}
IoStatus Folder::list(const FolderVisitor& visit) const { return fs_->list(*this, visit); }
IoResult<Folder> Folder::duplicate() const { return fs_->duplicate(*this); }
IoResult<FileIdentity> Folder::identity() const { return fs_->folder_identity(*this); }
IoStatus Folder::flush() const { return fs_->flush_folder(*this); }

FileSystem& default_file_system() {
  static PosixFileSystem system;
  return system;
}

bool exists_no_follow(const std::filesystem::path& path, FileSystem& fs) { return fs.status(path).has_value(); }

bool is_folder_no_follow(const std::filesystem::path& path, FileSystem& fs) {
  auto st = fs.status(path);
  return st && st->kind == EntryKind::Folder;
}

bool is_regular_file_no_follow(const std::filesystem::path& path, FileSystem& fs) {
  auto st = fs.status(path);
  return st && st->kind == EntryKind::File;
}

IoResult<std::size_t> read_up_to(const File& file, std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    std::size_t n = BK_TRY(file.read(out.subspan(done)));
    if (n == 0) break;
    done += n;
  }
  return done;
}

IoResult<std::vector<std::uint8_t>> read_to_end(const File& file) {
  constexpr std::size_t kGrowth = 65536;
  std::vector<std::uint8_t> out(static_cast<std::size_t>(BK_TRY(file.status()).size));
  std::size_t done = 0;
  for (;;) {
    if (done == out.size()) out.resize(out.size() + kGrowth);
    std::size_t n = BK_TRY(file.read(std::span(out).subspan(done)));
    if (n == 0) break;
    done += n;
  }
  out.resize(done);
  return out;
}

IoStatus read_exact_at(const File& file, std::span<std::uint8_t> out, std::uint64_t offset) {
  std::size_t done = 0;
  while (done < out.size()) {
    std::size_t n = BK_TRY(file.read_at(out.subspan(done), offset + done));
    if (n == 0) return std::unexpected(IoError::custom(IoKind::UnexpectedEof, "failed to fill whole buffer"));
    done += n;
  }
  return {};
}

IoResult<File> create_new_durably(FileSystem& fs, const std::filesystem::path& path,
                                  std::span<const std::uint8_t> bytes, Permissions permissions) {
  File file = BK_TRY(fs.open_file(path, {FileAccess::Write, FileDisposition::CreateNew, permissions}));
  IoStatus written = file.write_all(bytes);
  if (written) written = file.flush();
  if (!written) {
    file.close();
    (void)fs.remove_file(path);
    return std::unexpected(written.error());
  }
  return file;
}

Result<Replaced> replace_durably(const Folder& folder, std::string_view name, std::span<const std::uint8_t> bytes,
                                 const DurableReplacement& how) {
  std::string temporary;
  File file;
  for (;;) {
    temporary = how.next_temporary();
    auto made = folder.open_file(temporary, {FileAccess::Write, FileDisposition::CreateNew, how.permissions});
    if (made) {
      file = std::move(*made);
      break;
    }
    if (!made.error().is(IoKind::AlreadyExists)) return fail(made.error());
  }
  auto removing = [&](EngineError error) -> Result<Replaced> {
    file.close();
    (void)folder.remove(temporary);
    return fail(std::move(error));
  };
  if (auto written = file.write_all(bytes); !written) return removing(written.error());
  if (auto flushed = file.flush(); !flushed) return removing(flushed.error());
  file.close();
  if (how.check) {
    if (auto checked = how.check(folder, temporary); !checked) return removing(std::move(checked).error());
  }
  if (auto renamed = rename_with_retry(folder, temporary, name); !renamed) return removing(renamed.error());
  Replaced done;
  if (auto flushed = folder.flush(); !flushed) done.unflushed = std::move(flushed).error();
  return done;
}

Result<FileIdentity> bound_folder_identity(const Folder& folder) {
  auto id = folder.identity();
  if (!id) return fail(io_failure("Could not bind repository root directory identity", id.error()));
  return *id;
}

}  // namespace bk::platform
