// Redaction of destination texts: user information of the first URL and the
// values of secret-named parameters.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/destination/redact.hpp"

namespace bk::destination {
namespace {

TEST(RedactDestinationText, Cases) {
  struct Case {
    std::string input;
    std::string expected;
  };
  std::vector<Case> cases = {
      {"smb://alice:s3cret@nas.local:445/share/dir", "smb://nas.local:445/share/dir"},
      {"smb://alice:p@ss@word@nas/share", "smb://nas/share"},
      {"smb://nas/share/a@b?x=1", "smb://nas/share/a@b?x=1"},
      {"smb://nas?u=a@b", "smb://nas?u=a@b"},
      {"smb://u@nas#frag@x", "smb://nas#frag@x"},
      {"https://u:p@h/x and ftp://v:q@k/y", "https://h/x and ftp://v:q@k/y"},
      {"\\\\server\\share\\folder", "\\\\server\\share\\folder"},
      {"alice:pw@host/share", "alice:pw@host/share"},
      {" \t\n smb://nas/share \r\n", "smb://nas/share"},
      {"\xC2\xA0smb://nas/share\xE3\x80\x80", "smb://nas/share"},  // no-break and ideographic spaces
      {"smb://nas/share?TOKEN=abc&x=1", "smb://nas/share?TOKEN=<redacted>&x=1"},
      {"password=a;pass=b passwd=c", "password=<redacted>;pass=<redacted> passwd=<redacted>"},
      {"smb://nas/share?client_secret=zz&bypass=yy", "smb://nas/share?client_secret=<redacted>&bypass=<redacted>"},
      {"smb://nas/share?token=", "smb://nas/share?token=<redacted>"},
      {"token=abc#frag,tail rest", "token=<redacted> rest"},
      {"Secret=x\ny", "Secret=<redacted>\ny"},
      {"key=1&auth=2&pwd=3", "key=1&auth=2&pwd=3"},
      {"", ""},
      {"   ", ""},
  };
  for (const auto& c : cases) {
    std::string once = redact_destination_text(c.input);
    EXPECT_EQ(once, c.expected) << c.input;
    EXPECT_EQ(redact_destination_text(once), once) << "twice: " << c.input;
  }
}

}  // namespace
}  // namespace bk::destination
