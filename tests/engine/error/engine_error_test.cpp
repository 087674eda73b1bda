#include "engine/error/engine_error.hpp"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/os_error.hpp"

namespace bk {
namespace {

using platform::io_error_from_errno;
using platform::io_error_from_windows_code;

TEST(EngineError, DisplayForms) {
  EXPECT_EQ(EngineError(IoError::os(IoKind::NotFound, 2, "The system cannot find the file specified.")).to_string(),
            "io error: The system cannot find the file specified. (os error 2)");
  EXPECT_EQ(EngineError(IoError::custom(IoKind::InvalidInput, "file component is a reparse point or non-file"))
                .to_string(),
            "io error: file component is a reparse point or non-file");
  EXPECT_EQ(EngineError::json("missing field `id` at line 1 column 2").to_string(),
            "json error: missing field `id` at line 1 column 2");
  EXPECT_EQ(EngineError::sqlite("database is locked").to_string(), "index error: database is locked");
  EXPECT_EQ(EngineError::not_found("pack abc").to_string(), "not found: pack abc");
  EXPECT_EQ(EngineError::other("plain sentence").to_string(), "plain sentence");
  EXPECT_EQ(EngineError::user(ErrorKind::Locked, "The backup is in use.").to_string(), "The backup is in use.");
}

TEST(EngineError, DebugForms) {
  EXPECT_EQ(EngineError::user(ErrorKind::NeedsUpdate, "x \"y\"").debug_string(),
            "User { kind: NeedsUpdate, detail: \"x \\\"y\\\"\" }");
  EXPECT_EQ(EngineError::other("a").debug_string(), "Other(\"a\")");
  EXPECT_EQ(EngineError::other("a").debug_string(true), "Other(\n    \"a\",\n)");
}

TEST(ErrorCode, OfIoErrorsByKindAndWindowsCode) {
  struct Case {
    const char* name;
    IoError io;
    ErrorCode code;
  } cases[] = {
      {"file not found", io_error_from_errno(ENOENT), ErrorCode::NotFound},
      {"path not found", io_error_from_windows_code(3), ErrorCode::NotFound},
      {"network path not found keeps its kind", io_error_from_windows_code(53), ErrorCode::NotFound},
      {"access denied", io_error_from_errno(EACCES), ErrorCode::Permission},
      {"disk full", io_error_from_errno(ENOSPC), ErrorCode::StorageFull},
      {"quota", io_error_from_errno(EDQUOT), ErrorCode::StorageFull},
      {"handle disk full", io_error_from_windows_code(39), ErrorCode::StorageFull},
      {"full code of another kind", IoError::os(IoKind::Other, 112, "full"), ErrorCode::StorageFull},
      {"invalid data", IoError::custom(IoKind::InvalidData, "bad frame"), ErrorCode::Corruption},
      {"unexpected end", IoError::custom(IoKind::UnexpectedEof, ""), ErrorCode::Corruption},
      {"connection reset", io_error_from_errno(ECONNRESET), ErrorCode::Transient},
      {"timed out", io_error_from_errno(ETIMEDOUT), ErrorCode::Transient},
      {"broken pipe", io_error_from_errno(EPIPE), ErrorCode::Transient},
      {"device not ready", io_error_from_errno(ENOMEDIUM), ErrorCode::Transient},
      {"device not connected", io_error_from_errno(ENXIO), ErrorCode::Transient},
      {"network name deleted", io_error_from_errno(ENETRESET), ErrorCode::Transient},
      {"network down", io_error_from_errno(ENETDOWN), ErrorCode::Unavailable},
      {"read-only medium", io_error_from_errno(EROFS), ErrorCode::Unavailable},
      {"stale handle", io_error_from_errno(ESTALE), ErrorCode::Unavailable},
      {"drive missing", io_error_from_windows_code(15), ErrorCode::Unavailable},
      {"I/O device error", io_error_from_errno(EIO), ErrorCode::Generic},
      {"already exists", io_error_from_errno(EEXIST), ErrorCode::Generic},
      {"retold by the program", io_error_from_errno(ENOSPC).with_context("could not write"), ErrorCode::StorageFull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineError e(c.io);
    EXPECT_EQ(e.code(), c.code);
    EXPECT_EQ(e.os_error(), c.io.os_error());
  }
}

TEST(ErrorCode, OfTheOtherCases) {
  EXPECT_EQ(EngineError::json("missing field `id`").code(), ErrorCode::Corruption);
  EXPECT_EQ(EngineError::json(ErrorCode::UnknownName, "unknown field `x`").code(), ErrorCode::UnknownName);
  EXPECT_TRUE(EngineError::json(ErrorCode::UnknownName, "unknown field `x`").is_corruption());
  EXPECT_EQ(EngineError::sqlite("database is locked").code(), ErrorCode::Generic);
  EXPECT_EQ(EngineError::not_found("pack abc").code(), ErrorCode::NotFound);
  EXPECT_EQ(EngineError::other("plain").code(), ErrorCode::Generic);
  EXPECT_EQ(EngineError::other(ErrorCode::Corruption, "bad pack magic").code(), ErrorCode::Corruption);
  EXPECT_EQ(fail_other(ErrorCode::Cancelled, "stopped").error().code(), ErrorCode::Cancelled);
  EXPECT_EQ(EngineError::user(ErrorKind::Cancelled, "stopped").code(), ErrorCode::Cancelled);
  EXPECT_EQ(EngineError::user(ErrorKind::Forbidden, "no").code(), ErrorCode::Permission);
  EXPECT_EQ(EngineError::user(ErrorKind::DestinationFull, "full").code(), ErrorCode::StorageFull);
  EXPECT_EQ(EngineError::user(ErrorKind::DestinationUnavailable, "gone").code(), ErrorCode::Unavailable);
  EXPECT_EQ(EngineError::user(ErrorKind::StoredDataMissing, "lost").code(), ErrorCode::Corruption);
  EXPECT_EQ(EngineError::user(ErrorKind::Locked, "held").code(), ErrorCode::Generic);
  EXPECT_FALSE(EngineError::other("x").os_error());
}

TEST(EngineError, ContextKeepsCodeOsErrorAndCauseWithTheCallersText) {
  const EngineError io = io_error_from_errno(ENOSPC);
  const std::string text = "could not read k: " + io.to_string();
  EngineError wrapped = io.with_context(text);
  EXPECT_EQ(wrapped.to_string(), text);
  EXPECT_EQ(wrapped.debug_string(), EngineError::other(text).debug_string());
  EXPECT_EQ(wrapped.which(), EngineError::Case::Other);
  EXPECT_EQ(wrapped.code(), ErrorCode::StorageFull);
  EXPECT_EQ(wrapped.os_error(), 112);
  ASSERT_NE(wrapped.cause(), nullptr);
  EXPECT_TRUE(wrapped.cause()->is_io_kind(IoKind::StorageFull));

  EngineError twice = wrapped.with_context("outer: " + text);
  EXPECT_EQ(twice.code(), ErrorCode::StorageFull);
  EXPECT_EQ(twice.os_error(), 112);
  EXPECT_EQ(twice.cause()->to_string(), text);

  EXPECT_EQ(io_failure("could not read k", *io.io()).to_string(),
            "could not read k: There is not enough space on the disk. (os error 112)");
  EXPECT_EQ(io_failure("could not read k", *io.io()).os_error(), 112);

  // A user-facing error made with context shows its kind and keeps the system code.
  EngineError user = io.with_context(ErrorKind::DestinationSetupIncomplete, "setup stopped");
  EXPECT_EQ(user.debug_string(),
            EngineError::user(ErrorKind::DestinationSetupIncomplete, "setup stopped").debug_string());
  EXPECT_EQ(user.code(), ErrorCode::StorageFull);
  EXPECT_EQ(user.os_error(), 112);
  // A kind with a code of its own gives it.
  EXPECT_EQ(io.with_context(ErrorKind::Forbidden, "no").code(), ErrorCode::Permission);

  // An I/O error retold in the program's words keeps its kind and code, no longer shown.
  IoError retold = io.io()->with_context("could not write");
  EXPECT_EQ(retold.to_string(), "could not write");
  EXPECT_FALSE(retold.raw_os_error());
  EXPECT_EQ(retold.os_error(), 112);
  EXPECT_EQ(EngineError(retold).debug_string(),
            EngineError(IoError::custom(IoKind::StorageFull, "could not write")).debug_string());
}

TEST(EngineError, IsNotFoundOverEveryForm) {
  const EngineError missing = io_error_from_errno(ENOENT);
  struct Case {
    const char* name;
    EngineError error;
    bool not_found;
  } cases[] = {
      {"local folder's missing object", missing, true},
      {"a file where a folder should be", io_error_from_errno(ENOTDIR), false},
      {"missing network path", io_error_from_windows_code(53), true},
      {"other back ends' missing object", EngineError::not_found("k"), true},
      {"user-facing not found", EngineError::user(ErrorKind::NotFound, "object not found: k"), true},
      {"context on a missing object", missing.with_context("could not read k: " + missing.to_string()), true},
      {"retold I/O error", EngineError(missing.io()->with_context("gone")), true},
      {"reclassified as unavailable", missing.with_context(ErrorKind::DestinationUnavailable, "gone"), false},
      {"permission", io_error_from_errno(EACCES), false},
      {"plain message", EngineError::other("not found: k"), false},
      {"stored data missing", EngineError::user(ErrorKind::StoredDataMissing, "k"), false},
      {"damaged record", EngineError::json("expected value"), false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.error.is_not_found(), c.not_found) << c.name;
}

TEST(ErrorKind, NamesCodesAndOrder) {
  EXPECT_EQ(static_cast<int>(ErrorKind::Cancelled), 0);
  EXPECT_EQ(static_cast<int>(ErrorKind::ImageItemUnreadable), 57);
  EXPECT_EQ(kErrorKindCount, 59u);
  EXPECT_EQ(error_kind_name(ErrorKind::DestinationFull), "DestinationFull");
  EXPECT_EQ(error_kind_code(ErrorKind::RepoReadOnly), "repo_read_only");
  EXPECT_EQ(error_kind_code(ErrorKind::RateLimited), "rate_limited");
  EXPECT_EQ(error_kind_from_code("needs_update"), ErrorKind::NeedsUpdate);
  EXPECT_FALSE(error_kind_from_code("nope").has_value());
}

Result<int> half(int v) {
  if (v % 2) return fail_other("odd");
  return v / 2;
}
Result<int> quarter(int v) {
  int h = BK_TRY(half(v));
  return BK_TRY(half(h));
}

TEST(EngineError, TryPropagates) {
  EXPECT_EQ(quarter(8).value(), 2);
  EXPECT_EQ(quarter(6).error().to_string(), "odd");
}

}  // namespace
}  // namespace bk
