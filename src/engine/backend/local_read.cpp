// Reads, status queries and identity proofs of the local back end. Every
// file is reached through its parent folder opened from the anchor and opened
// relative to it without following a link.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include <fmt/format.h>

#include "engine/backend/local_backend.hpp"
#include "platform/file_reads.hpp"

namespace bk::backend {
namespace {

using platform::UniqueFd;

Result<std::uint64_t> file_size(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(platform::last_os_error());
  return static_cast<std::uint64_t>(st.st_size);
}

struct OpenObject {
  ResolvedObject resolved;
  UniqueFd file;
};

Result<OpenObject> open_object(const LocalBackend& backend, const std::string& key) {
  ResolvedObject resolved = BK_TRY(backend.resolve_object_path(key));
  auto file = open_confined_file(*resolved.parent, resolved.name);
  if (!file) return fail(file.error());
  return OpenObject{std::move(resolved), std::move(*file)};
}

}  // namespace

Result<Bytes> LocalBackend::read(const std::string& key, std::uint64_t limit) const {
  OpenObject object = BK_TRY(open_object(*this, key));
  std::uint64_t size = BK_TRY(file_size(object.file.get()));
  if (size > limit) return fail(read_limit_error(key, limit));
  // Read one byte more than the size (and than the limit) to see growth.
  std::uint64_t bound = limit == UINT64_MAX ? UINT64_MAX : limit + 1;
  std::uint64_t want = std::min<std::uint64_t>(size + 1, bound);
  Bytes bytes(static_cast<std::size_t>(want));
  std::size_t read = BK_TRY(platform::read_up_to(object.file.get(), bytes.data(), bytes.size()));
  bytes.resize(read);
  std::uint64_t size_after = BK_TRY(file_size(object.file.get()));
  if (size_after != size || read != size)
    return fail_other(fmt::format(
        "backend object {} changed size during bounded descriptor read; no truncated or grown payload was accepted",
        key));
  return bytes;
}

Result<Bytes> LocalBackend::read_range(const std::string& key, std::uint64_t offset, std::uint64_t length) const {
  OpenObject object = BK_TRY(open_object(*this, key));
  if (offset > static_cast<std::uint64_t>(LLONG_MAX)) return fail(platform::io_error_from_errno(EINVAL));
  if (length == 0) return Bytes{};
  // A range past the end fails before a buffer of its length is made.
  std::uint64_t size = BK_TRY(file_size(object.file.get()));
  if (offset > size || length > size - offset)
    return fail(IoError::custom(IoKind::UnexpectedEof, "failed to fill whole buffer"));
  Bytes bytes(static_cast<std::size_t>(length));
  BK_TRY_VOID(platform::read_exact_at(object.file.get(), bytes.data(), bytes.size(), offset));
  return bytes;
}

Result<std::optional<std::uint64_t>> LocalBackend::stat(const std::string& key) const {
  using Size = std::optional<std::uint64_t>;
  auto resolved = resolve_object_path(key);
  if (!resolved) {
    if (resolved.error().is_not_found()) return Size();
    return fail(resolved.error());
  }
  struct stat st {};
  if (::fstatat(resolved->parent->fd.get(), resolved->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return Size();
    return fail(platform::last_os_error());
  }
  if (S_ISDIR(st.st_mode)) return Size();
  if (!S_ISREG(st.st_mode))
    return fail(IoError::custom(IoKind::InvalidInput, std::string(platform::kNotAFileComponent)));
  return Size(static_cast<std::uint64_t>(st.st_size));
}

Result<platform::UniqueFd> LocalBackend::open_for_reading(const std::string& key) const {
  return std::move(BK_TRY(open_object(*this, key)).file);
}

Status LocalBackend::prove_identity(const std::string& key, const ObjectIdentity& expected) const {
  OpenObject object = BK_TRY(open_object(*this, key));
  std::uint64_t size = BK_TRY(file_size(object.file.get()));
  if (size != expected.len)
    return fail_other(fmt::format(
        "backend object {} failed authoritative identity proof: expected {} bytes, found {} bytes", key,
        expected.len, size));
  ObjectIdentity found = BK_TRY(fingerprint_file(object.file.get()));
  if (found.len == size && found.hash == expected.hash) {
    auto flushed = sync_folder(object.resolved.parent->fd.get());
    if (!flushed) return fail(flushed.error());
    return {};
  }
  return fail_other(fmt::format(
      "backend object {} failed authoritative identity proof at {}: expected BLAKE3 {}, found BLAKE3 {}", key,
      object.resolved.full_path.string(), to_hex(expected.hash), to_hex(found.hash)));
}

}  // namespace bk::backend
