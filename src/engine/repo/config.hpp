#pragma once
// The repository configuration document, `config.json`: its record, how it is
// read (size bound, newer-program detection, strict reading, validation), its
// rules, the repository's lineage identity, and writing a new document.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/context/engine_context.hpp"
#include "engine/error/engine_error.hpp"
#include "engine/record/record_codec.hpp"
#include "engine/store/repo_store.hpp"
#include "platform/file_system.hpp"

namespace bk::repo {

inline constexpr std::uint64_t kRepoConfigMaxBytes = 65536;
inline constexpr std::uint32_t kNewestRepoFormat = 3;

struct EncryptionConfig {
  bool enabled = true;
  std::string aead = "xchacha20poly1305";
  std::string kdf = "argon2id";
  std::uint32_t format = 1;
  std::string repo_id;
  std::uint32_t pack_format = 2;
  bool operator==(const EncryptionConfig&) const = default;
};

struct CompressionConfig {
  std::string algorithm = "none";
  std::string level = "standard";
  bool operator==(const CompressionConfig&) const = default;
};

struct RepoConfig {
  std::uint32_t version = kNewestRepoFormat;
  std::string machine_name;
  std::string hash_algo = "blake3";
  std::string created;
  std::optional<std::string> lineage_id;
  std::vector<std::string> legacy_repo_ids;
  std::optional<EncryptionConfig> encryption;
  CompressionConfig compression;
  bool operator==(const RepoConfig&) const = default;
};

// The lenient view read by ownership checks of extra copies: unknown members
// are skipped, so documents of newer versions still read.
struct LineageEncryption {
  std::string repo_id;
};
struct LineageConfig {
  std::uint32_t version = 0;
  std::string machine_name;
  std::string created;
  std::string hash_algo;
  std::optional<LineageEncryption> encryption;
};

const record::RecordCodec<EncryptionConfig>& record_codec(record::tag<EncryptionConfig>);
const record::RecordCodec<CompressionConfig>& record_codec(record::tag<CompressionConfig>);
const record::RecordCodec<RepoConfig>& record_codec(record::tag<RepoConfig>);
const record::RecordCodec<LineageEncryption>& record_codec(record::tag<LineageEncryption>);
const record::RecordCodec<LineageConfig>& record_codec(record::tag<LineageConfig>);

// The compression of a new repository.
CompressionConfig default_new_compression();

// Reads a document; `label` names it in messages ("config.json", a path...).
Result<RepoConfig> parse_repo_config(std::span<const std::uint8_t> bytes, std::string_view label);
Result<RepoConfig> parse_repo_config(std::string_view bytes, std::string_view label);
// Reads a local file, labelled with its path. Its folder is bound first and
// the file opened through it (see `read_local_repo_config`).
Result<RepoConfig> read_repo_config_file(context::EngineContext& context, const std::filesystem::path& path);
// Reads `key` of a local-folder store through the store's bound root folder:
// no link is followed on the way and a folder swapped in above the file is
// refused. `label` names the document in messages.
Result<RepoConfig> read_local_repo_config(const store::RepoStore& store, std::string_view key,
                                          std::string_view label);

Status validate_repo_config(const RepoConfig& config);
Status validate_machine_name(std::string_view name);
Status check_hex_identity(std::string_view text, std::string_view label);
Status validate_compression_config(const RepoConfig& config);
// Looks at `version` and `encryption.pack_format` before any typed reading.
Status precheck_config_versions(const nlohmann::ordered_json& value, std::string_view label);

// True for a reading error that names an unknown field or variant: the sign of
// a document written by a newer program.
bool is_unknown_field_or_variant_error(const EngineError& error);
// `NeedsUpdate` "{label} was written by a newer BrightKeeper: {error}" for such
// an error, the error itself otherwise.
EngineError json_error_or_newer_writer(const EngineError& error, std::string_view label);

// The identity under which machine-local state and lock records of the
// repository are filed (32 lowercase hexadecimal characters).
Result<std::string> repository_lineage_id(const RepoConfig& config);

// The stored (pretty) form of a document.
std::string repo_config_text(const RepoConfig& config);
// Validates, then creates the file as a new file (an existing one is never
// replaced) and flushes it.
Status write_repo_config_file(platform::FileSystem& files, const std::filesystem::path& path, const RepoConfig& config);

}  // namespace bk::repo
