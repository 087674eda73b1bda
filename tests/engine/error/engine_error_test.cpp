#include "engine/error/engine_error.hpp"

#include <gtest/gtest.h>

namespace bk {
namespace {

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
