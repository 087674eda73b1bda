#include "engine/repo/config.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "engine/backend/local_backend.hpp"
#include "engine/hash/blake3_hash.hpp"
#include "engine/record/describe.hpp"
#include "engine/util/byte_text.hpp"
#include "engine/record/record.hpp"
#include "engine/time/rfc3339.hpp"
#include "platform/file_system.hpp"
#include "platform/unicode_text.hpp"

namespace bk::repo {

auto describe(record::tag<EncryptionConfig>) {
  using namespace record;
  return record::record<EncryptionConfig>(
             "EncryptionConfig", field("enabled", &EncryptionConfig::enabled), field("aead", &EncryptionConfig::aead),
             field("kdf", &EncryptionConfig::kdf), field("format", &EncryptionConfig::format),
             field("repo_id", &EncryptionConfig::repo_id),
             field("pack_format", &EncryptionConfig::pack_format).or_value(2))
      .refuse_unknown_keys();
}

auto describe(record::tag<CompressionConfig>) {
  using namespace record;
  return record::record<CompressionConfig>("CompressionConfig", field("algorithm", &CompressionConfig::algorithm),
                                           field("level", &CompressionConfig::level))
      .refuse_unknown_keys();
}

auto describe(record::tag<RepoConfig>) {
  using namespace record;
  return record::record<RepoConfig>(
             "RepoConfig", field("version", &RepoConfig::version), field("machine_name", &RepoConfig::machine_name),
             field("hash_algo", &RepoConfig::hash_algo), field("created", &RepoConfig::created),
             field("lineage_id", &RepoConfig::lineage_id).absent_in_array().omit_when_absent(),
             field("legacy_repo_ids", &RepoConfig::legacy_repo_ids).or_default().omit_when_default(),
             field("encryption", &RepoConfig::encryption).absent_in_array().omit_when_absent(),
             field("compression", &RepoConfig::compression).or_value(CompressionConfig{}))
      .refuse_unknown_keys();
}

auto describe(record::tag<LineageEncryption>) {
  using namespace record;
  return record::record<LineageEncryption>("LineageEncryption", field("repo_id", &LineageEncryption::repo_id));
}

auto describe(record::tag<LineageConfig>) {
  using namespace record;
  return record::record<LineageConfig>(
      "LineageConfig", field("version", &LineageConfig::version), field("machine_name", &LineageConfig::machine_name),
      field("created", &LineageConfig::created), field("hash_algo", &LineageConfig::hash_algo),
      field("encryption", &LineageConfig::encryption));
}

const record::RecordCodec<EncryptionConfig>& record_codec(record::tag<EncryptionConfig>) {
  return record::described_codec<EncryptionConfig>();
}
const record::RecordCodec<CompressionConfig>& record_codec(record::tag<CompressionConfig>) {
  return record::described_codec<CompressionConfig>();
}
const record::RecordCodec<RepoConfig>& record_codec(record::tag<RepoConfig>) {
  return record::described_codec<RepoConfig>();
}
const record::RecordCodec<LineageEncryption>& record_codec(record::tag<LineageEncryption>) {
  return record::described_codec<LineageEncryption>();
}
const record::RecordCodec<LineageConfig>& record_codec(record::tag<LineageConfig>) {
  return record::described_codec<LineageConfig>();
}

namespace {

using util::as_text;

// No C0 controls and none of U+007F..U+009F.
bool has_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    auto step = platform::decode_utf8_step(text, i);
    char32_t c = step.valid ? step.code_point : 0xFFFD;
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
    i += step.length;
  }
  return false;
}

bool is_reserved_device_name(std::string_view name) {
  std::string stem(name.substr(0, std::min(name.find('.'), name.size())));
  while (!stem.empty() && (stem.back() == ' ' || stem.back() == '.')) stem.pop_back();
  for (char& c : stem)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL" || stem == "CLOCK$") return true;
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '1' &&
         stem[3] <= '9';
}

EngineError corrupt(std::string_view label, const EngineError& json) {
  return EngineError::user(ErrorKind::RepoCorrupt, fmt::format("could not parse repo config {}: {}", label, json.text()));
}

}  // namespace

CompressionConfig default_new_compression() { return CompressionConfig{"zstd", "standard"}; }

Result<RepoConfig> parse_repo_config(std::string_view bytes, std::string_view label) {
  if (bytes.size() > kRepoConfigMaxBytes) return fail_other(fmt::format("repo config {} is too large", label));
  auto generic = record::from_json<nlohmann::ordered_json>(bytes);
  if (!generic) return fail(corrupt(label, generic.error()));
  BK_TRY_VOID(precheck_config_versions(*generic, label));
  auto config = record::from_json<RepoConfig>(bytes);
  if (!config) {
    if (is_unknown_field_or_variant_error(config.error()))
      return fail_user(ErrorKind::NeedsUpdate, fmt::format("repo config {} was written by a newer BrightKeeper: {}",
                                                           label, config.error().text()));
    return fail(corrupt(label, config.error()));
  }
  if (auto valid = validate_repo_config(*config); !valid) {
    const EngineError& inner = valid.error();
    ErrorKind kind = inner.is_user() ? inner.kind() : ErrorKind::RepoCorrupt;
    return fail_user(kind, fmt::format("unsupported or unsafe repo config {}: {}", label, inner.to_string()));
  }
  return config;
}

Result<RepoConfig> parse_repo_config(std::span<const std::uint8_t> bytes, std::string_view label) {
  return parse_repo_config(as_text(bytes), label);
}

Result<RepoConfig> read_repo_config_file(context::EngineContext& context, const std::filesystem::path& path) {
  std::filesystem::path folder = path.parent_path();
  store::RepoStore bound(
      context, backend::new_local_backend(context, folder.empty() ? std::filesystem::path(".") : folder, false));
  return read_local_repo_config(bound, path.filename().string(), path.string());
}

Result<RepoConfig> read_local_repo_config(const store::RepoStore& store, std::string_view key,
                                          std::string_view label) {
  auto file = BK_TRY(store::open_local_repository_file(store, key));
  if (!file) return fail_other(fmt::format("repo config {} is not in a local folder", label));
  std::string bytes(kRepoConfigMaxBytes + 1, '\0');
  bytes.resize(BK_TRY(platform::read_up_to(*file, util::as_writable_bytes(bytes))));
  file->close();
  return parse_repo_config(std::string_view(bytes), label);
}

Status precheck_config_versions(const nlohmann::ordered_json& value, std::string_view label) {
  if (!value.is_object()) return {};
  auto newer = [](const nlohmann::ordered_json& v) -> std::optional<std::uint64_t> {
    if (v.is_number_unsigned() && v.get<std::uint64_t>() > 3) return v.get<std::uint64_t>();
    return std::nullopt;
  };
  if (auto it = value.find("version"); it != value.end())
    if (auto v = newer(*it))
      return fail_user(ErrorKind::NeedsUpdate,
                       fmt::format("repo config {} uses repository format v{}, which is newer than this BrightKeeper "
                                   "version supports",
                                   label, *v));
  if (auto enc = value.find("encryption"); enc != value.end() && enc->is_object())
    if (auto pf = enc->find("pack_format"); pf != enc->end())
      if (auto v = newer(*pf))
        return fail_user(ErrorKind::NeedsUpdate,
                         fmt::format("repo config {} uses pack format {}, which is newer than this BrightKeeper "
                                     "version supports",
                                     label, *v));
  return {};
}

bool is_unknown_field_or_variant_error(const EngineError& error) { return error.is(ErrorCode::UnknownName); }

EngineError json_error_or_newer_writer(const EngineError& error, std::string_view label) {
  if (is_unknown_field_or_variant_error(error))
    return EngineError::user(ErrorKind::NeedsUpdate,
                             fmt::format("{} was written by a newer BrightKeeper: {}", label, error.text()));
  return error;
}

Status check_hex_identity(std::string_view text, std::string_view label) {
  if (text.size() == 32 && is_lower_hex(text)) return {};
  return fail_other(fmt::format("{} must be exactly 32 lowercase hexadecimal characters", label));
}

Status validate_machine_name(std::string_view name) {
  auto unsafe = [] { return fail_other("repository machine name must be one safe portable path component"); };
  if (name.empty() || name.size() > 240) return unsafe();
  if (!platform::is_valid_utf8(name) || platform::trim_unicode_white_space(name) != name) return unsafe();
  if (name == "." || name == "..") return unsafe();
  if (has_control_character(name)) return unsafe();
  if (name.find_first_of("\"*/:<>?\\|") != std::string_view::npos) return unsafe();
  if (name.back() == ' ' || name.back() == '.') return unsafe();
  if (is_reserved_device_name(name)) return fail_other("repository machine name is reserved by Windows");
  return {};
}

Status validate_compression_config(const RepoConfig& config) {
  const auto& c = config.compression;
  if (c.algorithm != "none" && c.algorithm != "zstd")
    return fail_user(ErrorKind::NeedsUpdate, fmt::format("unsupported compression algorithm {}", c.algorithm));
  if (c.level != "standard" && c.level != "maximum")
    return fail_user(ErrorKind::NeedsUpdate, fmt::format("unsupported compression level {}", c.level));
  return {};
}

Status validate_repo_config(const RepoConfig& config) {
  if (config.version == 0) return fail_other("repository format version 0 is invalid");
  if (config.version > kNewestRepoFormat)
    return fail_user(ErrorKind::NeedsUpdate,
                     fmt::format("repository format v{} is newer than this BrightKeeper version supports (v3); "
                                 "install a newer BrightKeeper reader",
                                 config.version));
  BK_TRY_VOID(validate_machine_name(config.machine_name));
  if (config.hash_algo != "blake3")
    return fail_user(ErrorKind::NeedsUpdate,
                     fmt::format("repository hash algorithm {} is unsupported; expected blake3", config.hash_algo));
  if (!timefmt::parse_rfc3339(config.created)) return fail_other("repository creation timestamp is not valid RFC3339");
  if (config.lineage_id) BK_TRY_VOID(check_hex_identity(*config.lineage_id, "repository lineage id"));
  if (config.legacy_repo_ids.size() >= 5) return fail_other("repository config contains too many legacy identities");
  const std::string local_prefix = config.machine_name + "::";
  const std::string cloud_prefix = "cloud:" + config.machine_name + "::";
  for (const auto& id : config.legacy_repo_ids) {
    bool prefixed = id.starts_with(local_prefix) || id.starts_with(cloud_prefix);
    if (!prefixed || id.size() > 1024 || has_control_character(id))
      return fail_other("repository legacy identity is not a safe path-derived identity");
  }
  BK_TRY_VOID(validate_compression_config(config));
  if (!config.encryption) return {};
  const EncryptionConfig& e = *config.encryption;
  if (config.version == 1) return fail_other("legacy repository formats cannot declare the current encryption block");
  if (!e.enabled) return fail_other("repository encryption block is present but disabled");
  if (e.aead != "xchacha20poly1305" || e.kdf != "argon2id" || e.format != 1)
    return fail_user(ErrorKind::NeedsUpdate, fmt::format("unsupported encryption parameters (aead={}, kdf={}, format={})",
                                                         e.aead, e.kdf, e.format));
  if (e.pack_format != 2 && e.pack_format != 3)
    return fail_user(ErrorKind::NeedsUpdate,
                     fmt::format("newer storage format (pack format {}) is not supported", e.pack_format));
  BK_TRY_VOID(check_hex_identity(e.repo_id, "repository id"));
  if (config.lineage_id && *config.lineage_id != e.repo_id)
    return fail_other("encrypted repository lineage id must match its encryption identity");
  return {};
}

Result<std::string> repository_lineage_id(const RepoConfig& config) {
  if (config.encryption) return config.encryption->repo_id;
  if (config.lineage_id) return *config.lineage_id;
  RepoConfig copy = config;
  copy.version = std::min<std::uint32_t>(copy.version, 2);
  copy.lineage_id.reset();
  copy.encryption.reset();
  return to_hex(Blake3::hash(record::to_json(copy))).substr(0, 32);
}

std::string repo_config_text(const RepoConfig& config) { return record::to_json_pretty(config); }

Status write_repo_config_file(platform::FileSystem& files, const std::filesystem::path& path,
                              const RepoConfig& config) {
  BK_TRY_VOID(validate_repo_config(config));
  std::string text = repo_config_text(config);
  BK_TRY(platform::create_new_durably(files, path, util::as_bytes(text), platform::Permissions::OwnerWrites));
  return {};
}

}  // namespace bk::repo
