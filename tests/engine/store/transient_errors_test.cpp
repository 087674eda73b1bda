#include "engine/store/transient_errors.hpp"

#include <gtest/gtest.h>

#include "platform/os_error.hpp"

namespace bk::store {
namespace {

TEST(TransientNetworkError, ByKindAndCodeThroughContext) {
  const IoError gone = platform::io_error_from_windows_code(64);
  struct Case {
    const char* name;
    EngineError error;
    bool transient;
  } cases[] = {
      {"connection reset", EngineError(IoError::custom(IoKind::ConnectionReset, "peer went away")), true},
      {"timed out", EngineError(IoError::custom(IoKind::TimedOut, "")), true},
      {"network name gone", EngineError(gone), true},
      {"host unreachable code", EngineError(platform::io_error_from_errno(EHOSTUNREACH)), true},
      {"network path not found", EngineError(platform::io_error_from_errno(EHOSTDOWN)), true},
      {"access denied code", EngineError(platform::io_error_from_errno(EACCES)), false},
      {"network down has no listed kind", EngineError(IoError::custom(IoKind::NetworkDown, "down")), false},
      {"network down with its code", EngineError(IoError::os(IoKind::NetworkDown, 1231, "down")), true},
      {"code decides, not the text", EngineError(IoError::os(IoKind::Other, 5, "was (os error 64)")), false},
      {"message with a listed code", io_failure("upload failed", gone), true},
      {"message with another code", io_failure("upload failed", platform::io_error_from_errno(EACCES)), false},
      {"context twice", io_failure("upload failed", gone).with_context("retry: upload failed"), true},
      {"I/O error retold by the program", EngineError(gone.with_context("lost the share")), true},
      {"plain message", EngineError::other("upload failed (os error 64)"), false},
      {"classified error", EngineError(gone).with_context(ErrorKind::DestinationUnavailable, "share"), true},
      {"classified without a system failure", EngineError::user(ErrorKind::DestinationUnavailable, "share"), false},
      {"not found", EngineError::not_found("x"), false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_transient_network_error(c.error), c.transient) << c.name;
}

}  // namespace
}  // namespace bk::store
