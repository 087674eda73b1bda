// The user-facing kind of every sort of engine error.

#include <gtest/gtest.h>

#include "engine/error/user_error_kind.hpp"

namespace bk {
namespace {

TEST(UserErrorKind, EveryCase) {
  struct Case {
    EngineError error;
    ErrorKind expected;
  };
  std::vector<Case> cases = {
      {EngineError::user(ErrorKind::Locked, "in use"), ErrorKind::Locked},
      {EngineError::json("missing field `id` at line 1 column 2"), ErrorKind::RepoCorrupt},
      {EngineError::sqlite("database disk image is malformed"), ErrorKind::IndexUnavailable},
      {EngineError::not_found("pack abc"), ErrorKind::NotFound},
      {EngineError::other("write failed: No space left on device"), ErrorKind::DestinationFull},
      {EngineError::other("There is not enough space on the disk. (os error 112)"), ErrorKind::DestinationFull},
      {EngineError::other("copy failed (os error 1295)"), ErrorKind::DestinationFull},
      {EngineError::other("The network path was not found. (os error 53)"), ErrorKind::DestinationUnavailable},
      {EngineError::other("code (os error 530)"), ErrorKind::Internal},
      {EngineError::other("something else"), ErrorKind::Internal},
      {EngineError(IoError::os(IoKind::Other, 21, "The device is not ready.")), ErrorKind::DestinationUnavailable},
      {EngineError(IoError::os(IoKind::NotFound, 53, "The network path was not found.")), ErrorKind::DestinationUnavailable},
      {EngineError(IoError::os(IoKind::NotFound, 2, "not found")), ErrorKind::NotFound},
      {EngineError(IoError::os(IoKind::PermissionDenied, 5, "Access is denied.")), ErrorKind::Forbidden},
      {EngineError(IoError::custom(IoKind::BrokenPipe, "pipe")), ErrorKind::DestinationUnavailable},
      {EngineError(IoError::custom(IoKind::ReadOnlyFilesystem, "ro")), ErrorKind::DestinationUnavailable},
      {EngineError(IoError::custom(IoKind::InvalidInput, "bad")), ErrorKind::InvalidRequest},
      {EngineError(IoError::custom(IoKind::TimedOut, "slow")), ErrorKind::Timeout},
      {EngineError(IoError::os(IoKind::StorageFull, 1295, "quota")), ErrorKind::DestinationFull},
      {EngineError(IoError::custom(IoKind::UnexpectedEof, "eof")), ErrorKind::Internal},
  };
  for (const auto& c : cases)
    EXPECT_EQ(error_kind_name(user_error_kind_of(c.error)), error_kind_name(c.expected)) << c.error.to_string();
}

}  // namespace
}  // namespace bk
