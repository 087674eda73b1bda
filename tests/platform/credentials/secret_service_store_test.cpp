#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/credentials/credential_store.hpp"
#include "support/child_process.hpp"
#include "support/keyring_session.hpp"

namespace bk::platform {
namespace {

using Kind = CredentialFailureKind;

TEST(SecretServiceStore, AgainstARealKeyringDaemon) {
  if (bk::test::inside_keyring_session()) GTEST_SKIP() << "started from outside the keyring session";
  auto run = bk::test::run_inside_keyring_session("SecretServiceSession.*");
  if (run.outcome == bk::test::KeyringSessionRun::Outcome::Unavailable)
    GTEST_SKIP() << "no Secret Service can be started here: " << run.output;
  EXPECT_EQ(run.outcome, bk::test::KeyringSessionRun::Outcome::Passed) << run.output;
  EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
}

TEST(SecretServiceSession, WriteReadReplaceDelete) {
  if (!bk::test::inside_keyring_session()) GTEST_SKIP() << "runs inside the keyring session only";
  auto store = make_secret_service_store();

  auto missing = store->read_secret("BrightKeeper", "repo-a");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, Kind::NoEntry) << missing.error().text;

  ASSERT_TRUE(store->write_secret("BrightKeeper", "repo-a", "first secret"));
  ASSERT_TRUE(store->write_secret("BrightKeeper", "repo-b", "sécret b \u2603"));
  ASSERT_TRUE(store->write_secret("BrightKeeper Cloud", "repo-a", "cloud"));
  ASSERT_TRUE(store->write_secret("BrightKeeper", "repo-a", "second secret"));  // replaces

  EXPECT_EQ(store->read_secret("BrightKeeper", "repo-a").value().view(), "second secret");
  EXPECT_EQ(store->read_secret("BrightKeeper", "repo-b").value().view(), "sécret b \u2603");
  EXPECT_EQ(store->read_secret("BrightKeeper Cloud", "repo-a").value().view(), "cloud");

  ASSERT_TRUE(store->delete_secret("BrightKeeper", "repo-a"));
  auto deleted = store->read_secret("BrightKeeper", "repo-a");
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error().kind, Kind::NoEntry);
  auto again = store->delete_secret("BrightKeeper", "repo-a");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, Kind::NoEntry);
  EXPECT_EQ(store->read_secret("BrightKeeper Cloud", "repo-a").value().view(), "cloud");
}

// Without a reachable session bus there is no store at all: every operation
// says so, which callers treat as "keep the key in memory only".
TEST(SecretServiceStore, NoSessionBusMeansNoDefaultStore) {
  bk::test::Child child([] {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
    auto store = make_secret_service_store();
    auto read = store->read_secret("BrightKeeper", "repo");
    auto write = store->write_secret("BrightKeeper", "repo", "secret");
    auto remove = store->delete_secret("BrightKeeper", "repo");
    if (read || read.error().kind != Kind::NoDefaultStore) return 1;
    if (write || write.error().kind != Kind::NoDefaultStore || !write.error().store_unusable()) return 2;
    if (remove || remove.error().kind != Kind::NoDefaultStore) return 3;
    if (write.error().text.find("secret service") != 0) return 4;
    return 0;
  });
  EXPECT_EQ(child.wait(), 0);
}

}  // namespace
}  // namespace bk::platform
