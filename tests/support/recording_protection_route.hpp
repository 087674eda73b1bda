#pragma once
// A protection route for tests: guards the paths it is told to, records what is
// handed to it, and can be told to fail. A `ContextWithRecordingRoute` is a
// test's engine context that uses one. (Header only: tests that use it link
// bk_runtime.)
//
// With `guarded_folder` set it also stands in for the service of a guarded
// repository folder: it writes and deletes the files below that folder itself,
// as the service would, unless told to answer otherwise.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/guardian/protection_route.hpp"
#include "support/test_context.hpp"

namespace bk::test {

class RecordingProtectionRoute : public guardian::ProtectionRoute {
 public:
  std::set<std::filesystem::path> guarded;
  std::optional<EngineError> route_error;
  std::optional<EngineError> send_error;
  std::vector<std::filesystem::path> asked;
  std::vector<std::pair<std::filesystem::path, std::string>> sent;

  Result<bool> protected_write_route(const std::filesystem::path& target) override {
    asked.push_back(target);
    if (route_error) return fail(*route_error);
    return guarded.contains(target);
  }
  Status guardian_send_file(const std::filesystem::path& target, std::span<const std::uint8_t> bytes) override {
    if (send_error) return fail(*send_error);
    sent.emplace_back(target, std::string(bytes.begin(), bytes.end()));
    return {};
  }

  // The guarded repository folder.
  std::optional<std::filesystem::path> guarded_folder;
  std::optional<EngineError> folder_error;            // answer of protected_folder_target
  std::optional<IoError> channel_error;               // answer of every send and delete
  std::optional<guardian::SendOutcome> send_answer;   // forced answer; the file is then left alone
  struct FolderSend {
    std::string relative;
    std::string bytes;
    bool replace;
  };
  std::vector<FolderSend> folder_sends;
  std::vector<std::string> folder_deletes;

  Result<std::optional<guardian::ProtectedTarget>> protected_folder_target(const std::filesystem::path& path) override {
    if (folder_error) return fail(*folder_error);
    if (!guarded_folder) return std::optional<guardian::ProtectedTarget>{};
    auto relative = path.lexically_relative(*guarded_folder);
    if (relative.empty() || *relative.begin() == "..") return std::optional<guardian::ProtectedTarget>{};
    return guardian::ProtectedTarget{path, relative.generic_string()};
  }
  guardian::ChannelResult<guardian::SendOutcome> send_protected_file(const guardian::ProtectedTarget& target,
                                                                     record::ByteSource& payload,
                                                                     bool replace) override {
    if (channel_error) return std::unexpected(*channel_error);
    FolderSend send{target.relative, "", replace};
    char buffer[65536];
    for (;;) {
      auto n = payload.read(buffer, sizeof buffer);
      if (!n) return std::unexpected(IoError::custom(IoKind::Other, n.error().to_string()));
      if (*n == 0) break;
      send.bytes.append(buffer, *n);
    }
    folder_sends.push_back(send);
    if (send_answer) return *send_answer;
    if (!replace && std::filesystem::exists(target.path)) return guardian::SendOutcome::AlreadyPresent;
    std::filesystem::create_directories(target.path.parent_path());
    std::ofstream(target.path, std::ios::binary | std::ios::trunc) << send.bytes;
    return guardian::SendOutcome::Written;
  }
  guardian::ChannelResult<guardian::DeleteOutcome> delete_protected_file(
      const guardian::ProtectedTarget& target) override {
    if (channel_error) return std::unexpected(*channel_error);
    folder_deletes.push_back(target.relative);
    std::error_code ec;
    return std::filesystem::remove(target.path, ec) ? guardian::DeleteOutcome::Deleted
                                                    : guardian::DeleteOutcome::NotPresent;
  }
};

// A test's engine context whose protection route is a recording one (reached
// through `->`). Its users link bk_runtime.
class ContextWithRecordingRoute {
 public:
  ContextWithRecordingRoute() : route_(std::make_shared<RecordingProtectionRoute>()) {
    runtime::EngineOptions options = test_engine_options();
    options.protection_route = route_;
    context_ = make_test_context(std::move(options));
  }

  RecordingProtectionRoute* operator->() { return route_.get(); }
  context::EngineContext& context() { return *context_; }

 private:
  std::shared_ptr<RecordingProtectionRoute> route_;
  std::unique_ptr<context::EngineContext> context_;
};

}  // namespace bk::test
