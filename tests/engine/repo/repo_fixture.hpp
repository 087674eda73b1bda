#pragma once
// Shared pieces of the repository tests: a private application data folder,
// a chosen computer name, and a volume registry whose "drives" are folders.

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include "engine/backend/memory_backend.hpp"
#include "engine/crypto/master_key_store.hpp"
#include "engine/repo/config.hpp"
#include "engine/repo/drive_identity.hpp"
#include "support/forwarding_backend.hpp"
#include "support/temp_dir.hpp"
#include "support/test_context.hpp"

namespace bk::repo::testing {

namespace fs = std::filesystem;

// Volumes mounted at chosen folders; a path belongs to the volume with the
// longest mount point above it. A path outside every mount has no stable identity.
class FolderVolumes final : public VolumeRegistry {
 public:
  void mount(const std::string& identity, const fs::path& at) { mounts_[identity] = at; }
  void unmount(const std::string& identity) { mounts_.erase(identity); }

  Result<VolumeInfo> volume_of(const fs::path& path) const override {
    std::optional<VolumeInfo> best;
    std::string p = fs::absolute(path).lexically_normal().string();
    for (const auto& [id, at] : mounts_) {
      std::string m = at.lexically_normal().string();
      if ((p == m || p.starts_with(m + "/")) && (!best || m.size() > best->mount_point.string().size()))
        best = VolumeInfo{id, at};
    }
    if (!best) return VolumeInfo{"unix-device:0:1", "/"};
    return *best;
  }
  std::optional<fs::path> mount_point_of(std::string_view identity) const override {
    auto it = mounts_.find(std::string(identity));
    if (it == mounts_.end()) return std::nullopt;
    return it->second;
  }

 private:
  std::map<std::string, fs::path> mounts_;
};

// A test's world: app data in its own folder, and an engine context whose
// computer is named `computer` and whose volume registry is `volumes`. A
// derived world may change `options()` in its constructor; the context is
// made on first use. The environment is put back after.
class RepoWorld {
 public:
  explicit RepoWorld(const std::string& computer = "DESKTOP-1")
      : volumes(std::make_shared<FolderVolumes>()), options_(test::test_engine_options()) {
    if (const char* old = std::getenv("BRIGHTKEEPER_APP_DATA_DIR")) old_app_data_ = old;
    ::setenv("BRIGHTKEEPER_APP_DATA_DIR", (dir.path() / "appdata").c_str(), 1);
    options_.computer.host_name = computer;
    options_.volumes = volumes;
  }
  ~RepoWorld() {
    context_.reset();
    if (old_app_data_) ::setenv("BRIGHTKEEPER_APP_DATA_DIR", old_app_data_->c_str(), 1);
    else
      ::unsetenv("BRIGHTKEEPER_APP_DATA_DIR");
  }
  runtime::EngineOptions& options() { return options_; }
  context::EngineContext& context() {
    std::call_once(made_, [this] { context_ = test::make_test_context(std::move(options_)); });
    return *context_;
  }
  void rename_computer(const std::string& name) { context().computer().rename(name); }
  fs::path app_data() const { return dir.path() / "appdata"; }
  // A new folder below the test folder.
  fs::path folder(const std::string& relative) const {
    fs::create_directories(dir.path() / relative);
    return dir.path() / relative;
  }

  test::TempDir dir;
  std::shared_ptr<FolderVolumes> volumes;

 private:
  std::optional<std::string> old_app_data_;
  runtime::EngineOptions options_;
  std::once_flag made_;
  std::unique_ptr<context::EngineContext> context_;
};

// A memory back end that counts whole-object reads and lets a test change what
// a write stores (`on_write` may rewrite the bytes) or answer create-only writes
// as unsupported.
class ProbeBackend final : public bk::test::ForwardingBackendWithoutConditionalWrites {
 public:
  Result<Bytes> read(const std::string& k, std::uint64_t l) const override { return ++reads, inner->read(k, l); }
  Status write(const std::string& k, ByteView b) const override {
    if (on_write) {
      Bytes changed = on_write(k, b);
      return inner->write(k, changed);
    }
    return inner->write(k, b);
  }
  Result<backend::ConditionalAnswer> create(const std::string& k, ByteView b) const override {
    if (!create_only) return backend::ConditionalAnswer{};
    return inner->create(k, b);
  }
  backend::BackendCapabilities capabilities() const override { return {true, true, create_only}; }

  std::function<Bytes(const std::string&, ByteView)> on_write;
  bool create_only = true;
  mutable int reads = 0;
};

// Master keys kept in a map; `fail_saves` makes every save fail.
class MemoryKeyStore final : public crypto::MasterKeyStore {
 public:
  Result<crypto::SavedMasterKey> load(std::string_view id) override {
    crypto::SavedMasterKey out;
    if (auto it = keys_.find(std::string(id)); it != keys_.end()) {
      out.found = true;
      out.key = it->second.clone();
    }
    return out;
  }
  Status save(std::string_view id, const crypto::Key32& key) override {
    if (fail_saves) return fail_other("store refused");
    keys_.insert_or_assign(std::string(id), key.clone());
    return {};
  }
  Status forget(std::string_view id) override {
    keys_.erase(std::string(id));
    return {};
  }
  std::optional<std::string> save_or_keep(std::string_view id, const crypto::Key32& key) override {
    if (save(id, key)) return std::nullopt;
    keys_.insert_or_assign(std::string(id), key.clone());
    return "kept in memory";
  }
  void keep_in_memory(std::string_view id, const crypto::Key32& key) override {
    keys_.insert_or_assign(std::string(id), key.clone());
  }
  std::optional<std::string> memory_only_notice(std::string_view) override { return std::nullopt; }
  bool holds(std::string_view id) const { return keys_.contains(std::string(id)); }
  bool fail_saves = false;

 private:
  std::map<std::string, crypto::Key32> keys_;
};

// A repository configuration of version 3 for `machine`, encrypted when
// `repo_id` is given.
inline RepoConfig sample_config(const std::string& machine, std::optional<std::string> repo_id = std::nullopt) {
  RepoConfig c;
  c.version = 3;
  c.machine_name = machine;
  c.created = "2025-03-01T10:20:30+00:00";
  c.compression = default_new_compression();
  if (repo_id) {
    EncryptionConfig e;
    e.repo_id = *repo_id;
    e.pack_format = 3;
    c.encryption = e;
  } else {
    c.lineage_id = "00112233445566778899aabbccddeeff";
  }
  return c;
}

// A folder holding a valid config.json (nothing else).
inline fs::path make_repository(const fs::path& folder, const std::string& machine,
                                std::optional<std::string> repo_id = std::nullopt) {
  fs::create_directories(folder);
  auto written =
      write_repo_config_file(platform::default_file_system(), folder / "config.json", sample_config(machine, repo_id));
  if (!written) throw std::runtime_error(written.error().to_string());
  return folder;
}

}  // namespace bk::repo::testing
