#include "engine/pack/content_addressed_write.hpp"

#include <gtest/gtest.h>

#include "engine/backend/local_backend.hpp"
#include "engine/backend/memory_backend.hpp"
#include "engine/pack/pack_key.hpp"
#include "platform/os_error.hpp"
#include "support/byte_text.hpp"
#include "support/faulty_backend.hpp"
#include "support/temp_dir.hpp"
#include "support/test_context.hpp"

namespace bk::pack {
namespace {

using backend::ByteView;
using bk::test::FaultyBackend;

ByteView view(std::string_view s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }
using bk::test::text_of;
std::string id_of(std::string_view s) { return to_hex(Blake3::hash(s)); }
std::string pack_key_of(std::string_view s) { return *pack_key(id_of(s)); }

struct Fixture {
  std::unique_ptr<context::EngineContext> context = bk::test::make_test_context();
  std::shared_ptr<FaultyBackend> backend =
      std::make_shared<FaultyBackend>(backend::new_memory_backend());
  store::RepoStore repo{*context, backend};
};

TEST(ContentAddressedWrite, RefusesDisagreementsBeforeTheBackEnd) {
  const std::string body = "pack bytes";
  const std::string id = id_of(body);
  std::string upper = id;
  upper[0] = static_cast<char>(std::toupper(upper[0] == '0' ? 'a' : upper[0]));
  struct Case {
    const char* name;
    std::string prefix, key, id, bytes, read_only, expected;
  } cases[] = {
      {"read-only", "", "index/" + id + ".json", id, body, "made by an older version", "made by an older version"},
      {"uppercase identity", "", "index/" + upper, upper, body, "",
       "invalid content identity " + upper + ": expected 64 lowercase hexadecimal BLAKE3 characters"},
      {"suffix in capitals", "", "index/" + id + ".JSON", id, body, "",
       "content-addressed key index/" + id + ".JSON does not declare its supplied BLAKE3 identity " + id +
           "; nothing was written"},
      {"other bytes", "", "index/" + id + ".json", id, "other bytes", "",
       "content-addressed write identity mismatch for index/" + id + ".json: key declares " + id +
           ", supplied bytes hash to " + id_of("other bytes") + "; nothing was written"},
      {"bad prefix", "repo//", "index/" + id, id, body, "",
       "Invalid repository backend prefix \"repo//\": keys must contain only normal forward-slash components beneath "
       "the configured repository root."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.repo.prefix = c.prefix;
    if (!c.read_only.empty()) f.repo.read_only_reason = std::make_shared<const std::string>(c.read_only);
    Status r = put_immutable_object(f.repo, c.key, c.id, view(c.bytes), false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), c.expected);
    EXPECT_EQ(f.backend->stats + f.backend->writes, 0) << "nothing reached the back end";
  }
}

TEST(ContentAddressedWrite, KeyForms) {
  const std::string body = "record";
  for (std::string key : {"index/" + id_of(body) + ".json", id_of(body), "snapshots/x/" + id_of(body)}) {
    SCOPED_TRACE(key);
    Fixture f;
    f.repo.prefix = "repos/pc1/";
    ASSERT_TRUE(put_immutable_object(f.repo, key, id_of(body), view(body), false));
    EXPECT_EQ(text_of(*backend::read_whole(*f.backend, "repos/pc1/" + key)), body);
  }
}

TEST(ContentAddressedWrite, SecondWriteIsProvedNotRewritten) {
  Fixture f;
  const std::string body = "a pack";
  const std::uint64_t pack_bytes_before = store::repository_read_stats(f.repo).pack_bytes;
  ASSERT_TRUE(put_pack_object(f.repo, pack_key_of(body), view(body), false));
  EXPECT_EQ(f.backend->writes, 1);
  EXPECT_EQ(f.backend->reads, 1) << "the memory back end does not vouch for its writes: the proof reads";
  ASSERT_TRUE(put_pack_object(f.repo, pack_key_of(body), view(body), false));
  EXPECT_EQ(f.backend->writes, 1);
  EXPECT_EQ(f.backend->reads, 2);
  EXPECT_EQ(store::repository_read_stats(f.repo).pack_bytes - pack_bytes_before, 2 * body.size());
}

TEST(ContentAddressedWrite, LocalFolderWithLazyProbeWritesOnce) {
  auto context = bk::test::make_test_context();
  bk::test::TempDir tmp;
  auto local = std::make_shared<FaultyBackend>(backend::new_local_backend(*context, tmp / "repo", false));
  store::RepoStore repo(*context, local);
  const std::string body = "local pack";
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(put_pack_object(repo, pack_key_of(body), view(body), true));
  EXPECT_EQ(local->stats, 0);
  EXPECT_EQ(local->reads, 0) << "a local write vouches for itself";
  EXPECT_EQ(local->writes, 2) << "the existing object is replaced by identical bytes";
  EXPECT_EQ(bk::test::read_file(tmp / "repo" / pack_key_of(body)), body);

  ASSERT_TRUE(put_pack_object(repo, pack_key_of(body), view(body), false));
  EXPECT_EQ(local->writes, 2) << "without the lazy probe the existing object is only proved";
}

// A back end that stores other bytes than it was given never passes for a
// successful write: the read-back proof catches it.
TEST(ContentAddressedWrite, CorruptedWriteIsAFailure) {
  auto context = bk::test::make_test_context();
  Fixture f;
  f.backend->on_write = [](const std::string& key, ByteView bytes, const backend::StorageBackend& inner) {
    backend::Bytes corrupted(bytes.begin(), bytes.end());
    corrupted[corrupted.size() / 2] ^= 0x01;
    return inner.write(key, corrupted);
  };
  const std::string body = "bytes that will not arrive intact";
  Status r = put_pack_object(f.repo, pack_key_of(body), view(body), false);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().to_string().starts_with("backend object " + pack_key_of(body) +
                                                " failed authoritative identity proof"))
      << r.error().to_string();

  // An existing damaged object is not trusted either, on a local folder too.
  bk::test::TempDir tmp;
  auto local = backend::new_local_backend(*context, tmp / "repo", false);
  ASSERT_TRUE(local->write(pack_key_of(body), view("damaged")));
  store::RepoStore repo(*context, local);
  EXPECT_FALSE(put_pack_object(repo, pack_key_of(body), view(body), false));
  EXPECT_EQ(text_of(*backend::read_whole(*local, pack_key_of(body))), "damaged") << "never replaced";
}

TEST(ContentAddressedWrite, FailedPutThatLandedCountsAsWritten) {
  Fixture f;
  f.backend->on_write = [](const std::string& key, ByteView bytes, const backend::StorageBackend& inner) -> Status {
    BK_TRY_VOID(inner.write(key, bytes));
    return fail_user(ErrorKind::Timeout, "the answer was lost");
  };
  const std::string body = "landed";
  EXPECT_TRUE(put_pack_object(f.repo, pack_key_of(body), view(body), false));
}

TEST(ContentAddressedWrite, FailedPutAndProofCombineByKind) {
  const std::string body = "never stored";
  const std::string key = pack_key_of(body);
  const std::string head = "content-addressed write of " + key + " failed (";
  IoError os = platform::io_error_from_errno(ENOSPC);
  struct Case {
    const char* name;
    EngineError put_error;
    bool other_bytes_stored;  // the proof then fails with a bare message
    EngineError::Case expected_case;
    bool unchanged;
  } cases[] = {
      {"system error stays", EngineError(os), false, EngineError::Case::Io, true},
      {"other I/O error", EngineError(IoError::custom(IoKind::TimedOut, "stalled")), false, EngineError::Case::Io,
       false},
      {"not found", EngineError::not_found("bucket"), false, EngineError::Case::NotFound, false},
      {"classified", EngineError::user(ErrorKind::DestinationFull, "full"), false, EngineError::Case::User, false},
      {"bare message", EngineError::other("refused"), false, EngineError::Case::Other, false},
      {"proof mismatch", EngineError::user(ErrorKind::DestinationFull, "full"), true, EngineError::Case::Other, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.backend->remote = false;  // with the lazy probe the put is tried first
    if (c.other_bytes_stored) {
      ASSERT_TRUE(f.backend->write(key, view("something else entirely")));
    }
    f.backend->on_write = [&](const std::string&, ByteView, const backend::StorageBackend&) -> Status {
      return fail(c.put_error);
    };
    Status r = put_pack_object(f.repo, key, view(body), true);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().which(), c.expected_case);
    if (c.unchanged) {
      EXPECT_EQ(r.error().to_string(), c.put_error.to_string());
      continue;
    }
    EXPECT_TRUE(r.error().to_string().find(head + c.put_error.to_string() +
                                           ") and authoritative reconciliation also failed (") != std::string::npos)
        << r.error().to_string();
    if (c.expected_case == EngineError::Case::User) {
      EXPECT_EQ(r.error().kind(), ErrorKind::DestinationFull);
    }
    if (c.expected_case == EngineError::Case::Io) {
      EXPECT_EQ(r.error().io()->kind(), IoKind::TimedOut);
    }
  }
}

TEST(ContentAddressedWrite, PackKeysMustBeCanonical) {
  const std::string body = "pack";
  const std::string id = id_of(body);
  EXPECT_EQ(pack_key_of(body), "packs/" + id.substr(0, 2) + "/" + id.substr(2, 2) + "/" + id);
  for (std::string key : {"x/" + pack_key_of(body), "packs/00/00/" + id, "packs/" + id, std::string("packs/ab/cd/ABC")}) {
    SCOPED_TRACE(key);
    Fixture f;
    EXPECT_EQ(put_pack_object(f.repo, key, view(body), false).error().to_string(),
              "invalid content-addressed pack key " + key + ": expected packs/<aa>/<bb>/<canonical BLAKE3>");
  }
}

// A control whose check fails with the cancellation error from its `cancel_at`th call on.
class CountingControl final : public store::OperationControl {
 public:
  int checks = 0;
  int cancel_at = INT32_MAX;
  Status check() override {
    if (++checks >= cancel_at) return fail_user(ErrorKind::Cancelled, "operation cancelled: Operation cancelled.");
    return {};
  }
  Status count_transfer(std::uint64_t) override { return {}; }
};

struct Upload {
  Fixture f;
  std::shared_ptr<CountingControl> control = std::make_shared<CountingControl>();
  std::vector<std::optional<std::string>> published;
  DestinationWaitStatus waiting{[this](std::optional<std::string_view> s) {
    published.emplace_back(s ? std::optional<std::string>(*s) : std::nullopt);
  }};
  int sleeps = 0;
  int failures_left = 0;
  EngineError failure = EngineError::user(ErrorKind::RateLimited, "slow down");
  const std::string body = "uploaded pack";

  Upload() {
    f.repo.operation_control = control;
    f.backend->on_write = [this](const std::string& key, ByteView bytes,
                                 const backend::StorageBackend& inner) -> Status {
      if (failures_left > 0) {
        --failures_left;
        return fail(failure);
      }
      return inner.write(key, bytes);
    };
  }
  Status run() {
    PackUploadTask task{f.repo, pack_key_of(body), std::make_shared<const backend::Bytes>(body.begin(), body.end()), true};
    return upload_pack_with_backoff(std::move(task), waiting, [this](std::chrono::seconds s) {
      EXPECT_EQ(s, std::chrono::seconds(1));
      ++sleeps;
    });
  }
};

TEST(PackUpload, RetriesWhileTheDestinationIsBusy) {
  Upload u;
  u.failures_left = 2;
  u.failure = EngineError::user(ErrorKind::DestinationUnavailable, "gone for a moment");
  ASSERT_TRUE(u.run());
  EXPECT_EQ(u.f.backend->writes, 3);
  EXPECT_EQ(u.sleeps, 5 + 10);
  EXPECT_EQ(u.published, (std::vector<std::optional<std::string>>{"Waiting for the backup destination", std::nullopt}));
  EXPECT_FALSE(u.waiting.current());
}

TEST(PackUpload, GivesUpAfterSevenRetries) {
  Upload u;
  u.failures_left = 100;
  Status r = u.run();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is_user(ErrorKind::RateLimited));
  EXPECT_EQ(u.f.backend->writes, 8);
  EXPECT_EQ(u.sleeps, 240);
  EXPECT_FALSE(u.waiting.current());
}

TEST(PackUpload, OnlyBriefUnavailabilityOfRemoteStoresIsRetried) {
  Upload corrupt;
  corrupt.failures_left = 1;
  corrupt.failure = EngineError::user(ErrorKind::RepoCorrupt, "damaged");
  EXPECT_FALSE(corrupt.run());
  EXPECT_EQ(corrupt.f.backend->writes, 1);

  Upload local;
  local.f.backend->remote = false;
  local.failures_left = 1;
  EXPECT_FALSE(local.run());
  EXPECT_EQ(local.f.backend->writes, 1);
  EXPECT_EQ(local.sleeps, 0);
  EXPECT_TRUE(local.published.empty());
}

TEST(PackUpload, CancellingDuringTheWaitEndsTheUpload) {
  Upload u;
  u.failures_left = 100;
  u.control->cancel_at = 5;  // the first write checks once; then three seconds of waiting pass
  Status r = u.run();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is_user(ErrorKind::Cancelled));
  EXPECT_EQ(u.f.backend->writes, 1);
  EXPECT_EQ(u.sleeps, 3);
  EXPECT_FALSE(u.waiting.current());
}

}  // namespace
}  // namespace bk::pack
