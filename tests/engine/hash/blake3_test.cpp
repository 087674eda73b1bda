#include "engine/hash/blake3_hash.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

#include "support/temp_dir.hpp"

namespace bk {
namespace {

std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[256];
  while (fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  return out.substr(0, 64);
}

std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i % 251);
  return s;
}

// b3sum is the reference: plain, keyed and derive-key outputs must agree with it.
TEST(Blake3, AgreesWithB3sum) {
  test::TempDir dir;
  std::array<std::uint8_t, 32> key;
  for (int i = 0; i < 32; ++i) key[i] = static_cast<std::uint8_t>(0x40 + i);
  test::write_file(dir / "key", std::string(key.begin(), key.end()));
  for (std::size_t n : {0u, 1u, 1023u, 1024u, 1025u, 65536u, 1000003u}) {
    auto file = dir / ("in" + std::to_string(n));
    std::string data = pattern(n);
    test::write_file(file, data);
    EXPECT_EQ(to_hex(Blake3::hash(data)), run("b3sum --no-names " + file.string())) << n;
    EXPECT_EQ(to_hex(Blake3::keyed(key).update(data).finalize()),
              run("b3sum --no-names --keyed " + file.string() + " < " + (dir / "key").string()))
        << n;
    EXPECT_EQ(to_hex(Blake3::derive_key("BrightKeeper test context").update(data).finalize()),
              run("b3sum --no-names --derive-key 'BrightKeeper test context' " + file.string()))
        << n;
  }
}

TEST(Blake3, KnownEmptyDigestAndHexHelpers) {
  EXPECT_EQ(to_hex(Blake3::hash(std::string_view{})),
            "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262");
  Digest32 d{};
  EXPECT_TRUE(digest_from_hex("af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262", d));
  EXPECT_EQ(d[0], 0xaf);
  EXPECT_FALSE(digest_from_hex("af13", d));
  EXPECT_TRUE(is_lower_hex_digest("af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262"));
  EXPECT_FALSE(is_lower_hex_digest("AF1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262"));
}

}  // namespace
}  // namespace bk
