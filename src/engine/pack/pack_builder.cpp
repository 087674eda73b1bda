#include "engine/pack/pack_builder.hpp"

#include "engine/crypto/repository_keys.hpp"
#include "engine/hash/blake3_hash.hpp"
#include "engine/pack/content_addressed_write.hpp"
#include "engine/pack/pack_key.hpp"

namespace bk::pack {

Status append_stored_blob(PackBuilder& builder, std::string_view hash, ByteView stored, std::uint64_t uncompressed_len,
                          BlobCompression compression) {
  BK_TRY_VOID(check_blob_lengths(stored.size(), uncompressed_len, compression));
  PackEntry entry{std::string(hash), builder.body.size(), stored.size(), uncompressed_len, compression};
  builder.body.insert(builder.body.end(), stored.begin(), stored.end());
  builder.entries.push_back(std::move(entry));
  return {};
}

Result<EncodedPack> encode_pack(PackBuilder&& builder, const store::RepoStore& store) {
  PackTrailer trailer{std::move(builder.entries)};
  Bytes pack = std::move(builder.body);
  append_pack_tail(pack, trailer);
  EncodedPack out;
  out.entries = std::move(trailer.entries);
  if (store.keys) {
    out.stored = BK_TRY(crypto::seal_repository_object(*store.keys, crypto::ObjectKind::Pack, pack));
  } else {
    out.stored = std::move(pack);
  }
  out.pack_id = to_hex(Blake3::hash(out.stored));
  return out;
}

Result<WrittenPack> write_pack_v2(PackBuilder&& builder, const store::RepoStore& store) {
  EncodedPack pack = BK_TRY(encode_pack(std::move(builder), store));
  auto key = pack_key(pack.pack_id);
  if (!key) return fail_user(ErrorKind::Internal, "pack_id is blake3 hex");
  BK_TRY_VOID(put_pack_object(store, *key, pack.stored, false));
  return WrittenPack{std::move(pack.pack_id), std::move(pack.entries)};
}

}  // namespace bk::pack
