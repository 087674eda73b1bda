// Reads, status queries and identity proofs of the local back end. Every
// file is reached through its parent folder opened from the anchor and opened
// relative to it without following a link.

#include <cerrno>
#include <climits>

#include <fmt/format.h>

#include "engine/backend/local_backend.hpp"

namespace bk::backend {
namespace {

using platform::File;

Result<std::uint64_t> file_size(const File& file) { return BK_TRY(file.status()).size; }

struct OpenObject {
  ResolvedObject resolved;
  File file;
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
  std::uint64_t size = BK_TRY(file_size(object.file));
  if (size > limit) return fail(read_limit_error(key, limit));
  // Read one byte more than the size (and than the limit) to see growth.
  std::uint64_t bound = limit == UINT64_MAX ? UINT64_MAX : limit + 1;
  std::uint64_t want = std::min<std::uint64_t>(size + 1, bound);
  Bytes bytes(static_cast<std::size_t>(want));
  std::size_t read = BK_TRY(platform::read_up_to(object.file, bytes));
  bytes.resize(read);
  std::uint64_t size_after = BK_TRY(file_size(object.file));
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
  std::uint64_t size = BK_TRY(file_size(object.file));
  if (offset > size || length > size - offset)
    return fail(IoError::custom(IoKind::UnexpectedEof, "failed to fill whole buffer"));
  Bytes bytes(static_cast<std::size_t>(length));
  BK_TRY_VOID(platform::read_exact_at(object.file, bytes, offset));
  return bytes;
}

Result<std::optional<std::uint64_t>> LocalBackend::stat(const std::string& key) const {
  using Size = std::optional<std::uint64_t>;
  auto resolved = resolve_object_path(key);
  if (!resolved) {
    if (resolved.error().is_not_found()) return Size();
    return fail(resolved.error());
  }
  auto st = resolved->parent->folder.status_of(resolved->name);
  if (!st) {
    if (st.error().is(IoKind::NotFound)) return Size();
    return fail(st.error());
  }
  if (st->kind == platform::EntryKind::Folder) return Size();
  if (st->kind != platform::EntryKind::File)
    return fail(IoError::custom(IoKind::InvalidInput, std::string(platform::kNotAFileComponent)));
  return Size(st->size);
}

Result<File> LocalBackend::open_for_reading(const std::string& key) const {
  return std::move(BK_TRY(open_object(*this, key)).file);
}

Status LocalBackend::prove_identity(const std::string& key, const ObjectIdentity& expected) const {
  OpenObject object = BK_TRY(open_object(*this, key));
  std::uint64_t size = BK_TRY(file_size(object.file));
  if (size != expected.len)
    return fail_other(fmt::format(
        "backend object {} failed authoritative identity proof: expected {} bytes, found {} bytes", key,
        expected.len, size));
  ObjectIdentity found = BK_TRY(fingerprint_file(object.file));
  if (found.len == size && found.hash == expected.hash) {
    auto flushed = object.resolved.parent->folder.flush();
    if (!flushed) return fail(flushed.error());
    return {};
  }
  return fail_other(fmt::format(
      "backend object {} failed authoritative identity proof at {}: expected BLAKE3 {}, found BLAKE3 {}", key,
      object.resolved.full_path.string(), to_hex(expected.hash), to_hex(found.hash)));
}

}  // namespace bk::backend
