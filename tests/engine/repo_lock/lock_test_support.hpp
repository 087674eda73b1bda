#pragma once
// Shared pieces of the repository-lock tests: a private application data
// folder and an engine context with a manual lock clock per test, and helpers
// for lock folders.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/repo_lock/clock.hpp"
#include "engine/repo_lock/identity.hpp"
#include "support/temp_dir.hpp"
#include "support/test_context.hpp"

namespace bk::repo_lock::test {

namespace fs = std::filesystem;

// Every test gets its own application data folder and its own engine context
// with a manual clock that starts at the real time.
class LockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("BRIGHTKEEPER_APP_DATA_DIR", (app_.path() / "app").c_str(), 1);
    clock_ = std::make_shared<ManualLockClock>();
    options_ = bk::test::test_engine_options();
    options_.lock_clock = clock_;
    context_ = bk::test::make_test_context(options_);
  }
  void TearDown() override { context_.reset(); }

  context::EngineContext& context() { return *context_; }
  // The options of this test's context, for the context of a child process.
  const runtime::EngineOptions& options() const { return options_; }
  // This computer's name from now on.
  void name_this_computer(const std::string& name) {
    options_.computer.host_name = name;
    context_->computer().rename(name);
  }
  // Real time from now on: a new context (the old one must hold nothing).
  void use_real_clock() {
    options_.lock_clock = nullptr;
    context_.reset();
    context_ = bk::test::make_test_context(options_);
  }

  fs::path app_dir() const { return app_.path() / "app"; }
  fs::path root() const { return dir_.path(); }
  fs::path locks() const { return dir_.path() / "locks"; }
  void advance(std::chrono::seconds s) { clock_->advance(s); }

  bk::test::TempDir app_;
  bk::test::TempDir dir_;
  std::shared_ptr<ManualLockClock> clock_;
  runtime::EngineOptions options_;
  std::unique_ptr<context::EngineContext> context_;
};

// The names in a folder, sorted ("" entries skipped); empty when it is missing.
inline std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// The names of the lock markers of a lock folder (the space reserve left out).
inline std::vector<std::string> markers_in(const fs::path& folder) {
  auto all = names_in(folder);
  std::erase(all, ".space-reserve");
  return all;
}

inline std::chrono::system_clock::time_point modified_time(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return {};
  return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

// Another computer: other machine and hardware identities and another name.
inline void become_other_computer(context::EngineContext& context) {
  stand_in_computer_identity(context,
                             ComputerIdentity{"other-machine", "0123456789abcdef0123456789abcdef", std::nullopt});
  context.computer().rename("OTHER-PC");
}

}  // namespace bk::repo_lock::test
