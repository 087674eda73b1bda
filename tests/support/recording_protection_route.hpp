#pragma once
// A protection route for tests: guards the paths it is told to, records what is
// handed to it, and can be told to fail. Installed for the life of a
// `ScopedProtectionRoute`. (Header only: tests that use it link bk_guardian.)

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/guardian/protection_route.hpp"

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
};

class ScopedProtectionRoute {
 public:
  ScopedProtectionRoute() : route_(std::make_shared<RecordingProtectionRoute>()) {
    previous_ = guardian::install_protection_route(route_);
  }
  ~ScopedProtectionRoute() { guardian::install_protection_route(previous_); }
  ScopedProtectionRoute(const ScopedProtectionRoute&) = delete;
  ScopedProtectionRoute& operator=(const ScopedProtectionRoute&) = delete;

  RecordingProtectionRoute* operator->() { return route_.get(); }

 private:
  std::shared_ptr<RecordingProtectionRoute> route_;
  std::shared_ptr<guardian::ProtectionRoute> previous_;
};

}  // namespace bk::test
