#include "engine/pack/pack_file.hpp"

#include <fmt/format.h>

#include "engine/crypto/sealed_object.hpp"
#include "engine/pack/content_addressed_write.hpp"
#include "engine/pack/pack_key.hpp"
#include "engine/util/byte_text.hpp"
#include "engine/store/object_reads.hpp"

namespace bk::pack {
namespace {

constexpr std::uint64_t kMax = UINT64_MAX;

std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) { return a > kMax - b ? kMax : a + b; }
std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) { return b != 0 && a > kMax / b ? kMax : a * b; }

Result<std::uint64_t> file_size(const platform::File& file) { return BK_TRY(file.status()).size; }

Result<Bytes> read_whole_file(const platform::File& file) {
  Bytes out(static_cast<std::size_t>(BK_TRY(file_size(file))));
  BK_TRY_VOID(platform::read_exact_at(file, out, 0));
  return out;
}

class UnlimitedBudget final : public ParseMemoryBudget {
 public:
  Status reserve(std::uint64_t) override { return {}; }
  void release(std::uint64_t) override {}
};

using util::as_text;

}  // namespace

std::uint64_t pack_parse_memory_estimate(std::uint64_t n) {
  std::uint64_t records = sat_add(sat_mul(2, n / 51), 4);
  return sat_add(sat_add(sat_mul(4, n), sat_mul(56, records)), 1024);
}

Result<LocalPackFile> open_local_pack_file(platform::File file, const std::filesystem::path& path) {
  LocalPackFile out;
  out.file = std::move(file);
  out.size = BK_TRY(file_size(out.file));
  if (out.size < kPackFooterLen) return fail_other(ErrorCode::Corruption, fmt::format("pack too small: {}", path.string()));
  Bytes footer(kPackFooterLen);
  BK_TRY_VOID(platform::read_exact_at(out.file, footer, out.size - kPackFooterLen));
  out.footer = BK_TRY(parse_pack_footer(path.string(), out.size, as_text(footer)));
  return out;
}

Result<PackReader> open_pack_file_reader(LocalPackFile file, const std::filesystem::path& path) {
  Bytes trailer(static_cast<std::size_t>(file.footer.trailer_len), 0);
  BK_TRY_VOID(platform::read_exact_at(file.file, trailer, file.footer.trailer_offset));
  CheckedTrailer checked = BK_TRY(check_pack_trailer_text(path.string(), as_text(trailer)));
  return PackReader::in_file(std::move(checked.pack_id), std::move(checked.entries), file.footer.trailer_offset,
                             std::move(file.file));
}

Result<PackReader> open_local_pack_reader(platform::FileSystem& files, const std::filesystem::path& path,
                                          const crypto::RepositoryKeys* keys) {
  platform::File file = BK_TRY(files.open_file(path, {}));
  if (!keys) return open_pack_file_reader(BK_TRY(open_local_pack_file(std::move(file), path)), path);
  Bytes stored = BK_TRY(read_whole_file(file));
  std::string id = BK_TRY(pack_id_from_path(path));
  BK_TRY_VOID(check_stored_pack_identity(id, stored));
  Bytes plaintext = BK_TRY(
      crypto::open_sealed_file(keys->object_key, keys->associated_data(crypto::ObjectKind::Pack), stored));
  return parse_pack_v2(path.string(), std::move(plaintext));
}

ParseMemoryBudget& unlimited_parse_budget() {
  static UnlimitedBudget budget;  // holds no state
  return budget;
}

Result<LoadedPackReader> load_pack_reader(const store::RepoStore& store, std::string_view pack_id, bool whole,
                                          ParseMemoryBudget& budget) {
  auto key = pack_key(pack_id);
  if (!key) return fail_other(fmt::format("invalid pack id: {}", pack_id));
  std::optional<platform::File> local;
  if (!whole && !store.keys) local = BK_TRY(store::open_local_repository_file(store, *key));

  if (local) {
    // The file's path names it in messages; the file itself was opened
    // through the repository's bound root folder.
    std::filesystem::path path = store::local_path_of_repository_key(store, *key).value_or(*key);
    LocalPackFile file = BK_TRY(open_local_pack_file(std::move(*local), path));
    std::uint64_t charge = pack_parse_memory_estimate(file.footer.trailer_len);
    BK_TRY_VOID(budget.reserve(charge));
    BudgetReservation reservation(&budget, charge);
    PackReader reader = BK_TRY(open_pack_file_reader(std::move(file), path));
    return LoadedPackReader{std::move(reader), std::move(reservation)};
  }
  if (!whole && !store.keys && store.capabilities().range_reads) {
    RangedPackFooter footer = BK_TRY(read_ranged_pack_footer(store, pack_id));
    std::uint64_t charge = pack_parse_memory_estimate(footer.footer.trailer_len);
    BK_TRY_VOID(budget.reserve(charge));
    BudgetReservation reservation(&budget, charge);
    PackReader reader = BK_TRY(open_ranged_pack_reader(store, std::move(footer)));
    return LoadedPackReader{std::move(reader), std::move(reservation)};
  }
  std::uint64_t size = BK_TRY(store::repository_object_size(store, *key));
  std::uint64_t charge = sat_add(sat_mul(2, size), pack_parse_memory_estimate(size));
  BK_TRY_VOID(budget.reserve(charge));
  BudgetReservation reservation(&budget, charge);
  Bytes stored = BK_TRY(store::read_repository_object_plain_capped(store, *key, size));
  BK_TRY_VOID(check_stored_pack_identity(pack_id, stored));
  PackReader reader = BK_TRY(open_pack_reader(store, pack_id, std::move(stored)));
  return LoadedPackReader{std::move(reader), std::move(reservation)};
}

}  // namespace bk::pack
