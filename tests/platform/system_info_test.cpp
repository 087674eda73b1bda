#include "platform/system_info.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/app_folders.hpp"
#include "platform/random.hpp"

namespace bk::platform {
namespace {

struct Token {
  std::string host, pid, nanos, counter;
};
Token split_token(const std::string& t) {
  // The host may hold "-"; the last three fields are numbers.
  auto c = t.rfind('-'), n = t.rfind('-', c - 1), p = t.rfind('-', n - 1);
  return {t.substr(0, p), t.substr(p + 1, n - p - 1), t.substr(n + 1, c - n - 1), t.substr(c + 1)};
}

TEST(ComputerName, IsTrimmedUtf8WithInvalidBytesReplaced) {
  struct Case {
    std::string raw, name, token_host;
  } cases[] = {
      {" \t h\xC3\xA9llo w\xC3\xB6rld\xE3\x80\x80", "h\xC3\xA9llo w\xC3\xB6rld", "h_llo_w_rld"},
      {"ab\xFF" "cd", "ab\xEF\xBF\xBD" "cd", "ab_cd"},
      {"Build-01.corp_x", "Build-01.corp_x", "Build-01.corp_x"},
      {std::string(70, 'n'), std::string(70, 'n'), std::string(64, 'n')},
      {std::string(63, 'n') + "\xC3\xA9\xC3\xA9", std::string(63, 'n') + "\xC3\xA9\xC3\xA9", std::string(63, 'n') + "_"},
  };
  for (const auto& c : cases) {
    std::string name = computer_name_from_host_name(c.raw);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(split_token(lock_owner_token(name)).host, c.token_host) << c.raw;
  }
  EXPECT_EQ(local_computer_name(), computer_name_from_host_name(local_computer_name()));
}

TEST(LockOwnerToken, CarriesPidTimeAndACountingSuffix) {
  Token a = split_token(lock_owner_token("host-a")), b = split_token(lock_owner_token("host-a"));
  EXPECT_EQ(a.host, "host-a");
  EXPECT_EQ(a.pid, std::to_string(::getpid()));
  EXPECT_GT(std::stoll(a.nanos), 1'600'000'000'000'000'000LL);
  EXPECT_EQ(std::stoull(b.counter), std::stoull(a.counter) + 1);
}

TEST(AppFolders, FollowTheXdgVariablesAndFallBackToHome) {
  struct Case {
    const char *config, *data, *home;
    const char *roaming, *local;
  } cases[] = {
      {"/x/conf", "/x/data", "/home/u", "/x/conf", "/x/data"},
      {nullptr, nullptr, "/home/u", "/home/u/.config", "/home/u/.local/share"},
      {"", "relative/data", "/home/u", "/home/u/.config", "/home/u/.local/share"},
  };
  auto set = [](const char* name, const char* value) {
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  };
  for (const auto& c : cases) {
    set("XDG_CONFIG_HOME", c.config);
    set("XDG_DATA_HOME", c.data);
    set("HOME", c.home);
    EXPECT_EQ(roaming_app_data_folder(), std::filesystem::path(c.roaming));
    EXPECT_EQ(local_app_data_folder(), std::filesystem::path(c.local));
  }
}

TEST(Random, FillsFromTheSystemGenerator) {
  std::array<std::uint8_t, 32> a{}, b{};
  ASSERT_TRUE(fill_random(a));
  ASSERT_TRUE(system_random().fill(b));
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace bk::platform
