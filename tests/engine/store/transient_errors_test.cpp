#include "engine/store/transient_errors.hpp"

#include <gtest/gtest.h>

#include "platform/os_error.hpp"

namespace bk::store {
namespace {

TEST(TransientNetworkError, ByKindCodeAndText) {
  struct Case {
    const char* name;
    EngineError error;
    bool transient;
  } cases[] = {
      {"connection reset", EngineError(IoError::custom(IoKind::ConnectionReset, "peer went away")), true},
      {"timed out", EngineError(IoError::custom(IoKind::TimedOut, "")), true},
      {"network name gone", EngineError(platform::io_error_from_windows_code(64)), true},
      {"host unreachable code", EngineError(platform::io_error_from_errno(EHOSTUNREACH)), true},
      {"access denied code", EngineError(platform::io_error_from_errno(EACCES)), false},
      {"network down has no listed kind", EngineError(IoError::custom(IoKind::NetworkDown, "down")), false},
      {"network down with its code", EngineError(IoError::os(IoKind::NetworkDown, 1231, "down")), true},
      {"code decides, not the text", EngineError(IoError::os(IoKind::Other, 5, "was (os error 64)")), false},
      {"message with a listed code", EngineError::other("upload failed (os error 64)"), true},
      {"message with another code", EngineError::other("upload failed (os error 5)"), false},
      {"no digits", EngineError::other("upload failed (os error )"), false},
      {"not a number", EngineError::other("upload failed (os error x64)"), false},
      {"no marker", EngineError::other("upload failed"), false},
      {"no closing parenthesis", EngineError::other("lost (os error 1232"), true},
      {"signed", EngineError::other("lost (os error +53)"), true},
      {"two signs", EngineError::other("lost (os error +-53)"), false},
      {"classified error text", EngineError::user(ErrorKind::DestinationUnavailable, "share (os error 67)"), true},
      {"not found with a code in its text", EngineError::not_found("x (os error 21)"), true},
  };
  for (const Case& c : cases) EXPECT_EQ(is_transient_network_error(c.error), c.transient) << c.name;
}

}  // namespace
}  // namespace bk::store
