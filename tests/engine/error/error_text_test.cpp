#include "engine/error/error_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace bk {
namespace {

const std::string kSharing =
    "The process cannot access the file because it is being used by another process. (os error 32)";
const std::string kDenied = "Access is denied. (os error 5)";

TEST(ErrorText, PermissionDeniedText) {
  EXPECT_TRUE(is_permission_denied_text(kDenied));
  EXPECT_TRUE(is_permission_denied_text("Operation not permitted"));
  EXPECT_TRUE(is_permission_denied_text("ACCESS DENIED by policy"));
  EXPECT_TRUE(is_permission_denied_text("macOS blocked BrightKeeper from reading it"));
  EXPECT_FALSE(is_permission_denied_text(kSharing));
  EXPECT_FALSE(is_permission_denied_text("(os error 50)"));
}

TEST(ErrorText, ShortIoReason) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {kSharing, "in use"},
      {kDenied, "no permission"},
      {"The device is not ready. (os error 21)", "The device is not ready"},
      {"...", ""},
      {"locked (os error 33)", "in use"},
      {"Text file busy", "in use"},
      {"macOS blocked BrightKeeper from reading it. (os error 1)", "macOS blocked BrightKeeper from reading it. (os error 1)"},
      {"Disk gone.. (os error 15) trailing", "Disk gone"},
  };
  for (const auto& c : cases) EXPECT_EQ(short_io_reason(c.in), c.out) << c.in;
}

TEST(ErrorText, PortablePathUnder) {
  EXPECT_EQ(portable_path_under("/data/root", ""), ".");
  EXPECT_EQ(portable_path_under("/data/root", "/data/root"), ".");
  EXPECT_EQ(portable_path_under("/data/root", "/data/root/a/b.txt"), "a/b.txt");
  EXPECT_EQ(portable_path_under("/data/root", "/other/x/y"), "other/x/y");
  EXPECT_EQ(portable_path_under("/data/root", "rel/./x"), "rel/x");
  EXPECT_EQ(portable_path_under("/data/root", "/data/rootless/x"), "data/rootless/x");
}

TEST(ErrorText, ShortFailureReason) {
  std::string exact(160, 'a');
  EXPECT_EQ(short_failure_reason(exact), exact);
  std::string longer = std::string(160, 'b') + "c";
  EXPECT_EQ(short_failure_reason(longer), std::string(160, 'b') + "\xE2\x80\xA6");
  EXPECT_EQ(short_failure_reason("\n\r\n"), "unknown");
  EXPECT_EQ(short_failure_reason(""), "unknown");
  EXPECT_EQ(short_failure_reason("a\tb\x7f"), "a b ");
  // Characters, not bytes, are counted.
  std::string accents;
  for (int i = 0; i < 161; ++i) accents += "\xC3\xA9";
  std::string cut = short_failure_reason(accents);
  EXPECT_EQ(cut.size(), 160u * 2 + 3);
}

}  // namespace
}  // namespace bk
