// The user-facing kind of every sort of engine error.

#include <gtest/gtest.h>

#include <cerrno>

#include "engine/error/user_error_kind.hpp"
#include "platform/os_error.hpp"

namespace bk {
namespace {

using platform::io_error_from_errno;
using platform::io_error_from_windows_code;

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
      // Sentences that report a system failure are classified by the failure's code.
      {io_failure("write failed", io_error_from_errno(ENOSPC)), ErrorKind::DestinationFull},
      {EngineError(io_error_from_errno(ENOSPC)).with_context("There is not enough space on the disk. (os error 112)"),
       ErrorKind::DestinationFull},
      {io_failure("copy failed", io_error_from_errno(EDQUOT)), ErrorKind::DestinationFull},
      {io_failure("copy failed", io_error_from_windows_code(39)), ErrorKind::DestinationFull},
      {io_failure("open failed", io_error_from_windows_code(53)), ErrorKind::DestinationUnavailable},
      {io_failure("open failed", io_error_from_errno(ENOMEDIUM)), ErrorKind::DestinationUnavailable},
      {io_failure("code", io_error_from_windows_code(530)), ErrorKind::Internal},
      {io_failure("list failed", io_error_from_errno(EACCES)), ErrorKind::Internal},
      {io_failure("list failed", io_error_from_errno(ENOENT)), ErrorKind::Internal},
      {io_failure("outer", io_error_from_errno(ENOSPC)).with_context("outer: inner"), ErrorKind::DestinationFull},
      {EngineError::other("something else"), ErrorKind::Internal},
      {EngineError(IoError::os(IoKind::Other, 21, "The device is not ready.")), ErrorKind::DestinationUnavailable},
      {EngineError(IoError::os(IoKind::NotFound, 53, "The network path was not found.")),
       ErrorKind::DestinationUnavailable},
      {EngineError(IoError::os(IoKind::NotFound, 2, "not found")), ErrorKind::NotFound},
      {EngineError(IoError::os(IoKind::PermissionDenied, 5, "Access is denied.")), ErrorKind::Forbidden},
      {EngineError(IoError::custom(IoKind::BrokenPipe, "pipe")), ErrorKind::DestinationUnavailable},
      {EngineError(IoError::custom(IoKind::ReadOnlyFilesystem, "ro")), ErrorKind::DestinationUnavailable},
      {EngineError(IoError::custom(IoKind::InvalidInput, "bad")), ErrorKind::InvalidRequest},
      {EngineError(IoError::custom(IoKind::TimedOut, "slow")), ErrorKind::Timeout},
      {EngineError(IoError::os(IoKind::StorageFull, 1295, "quota")), ErrorKind::DestinationFull},
      {EngineError(IoError::custom(IoKind::UnexpectedEof, "eof")), ErrorKind::Internal},
      {EngineError(IoError::custom(IoKind::InvalidData, "bad")), ErrorKind::Internal},
      {EngineError(IoError::custom(IoKind::ConnectionRefused, "refused")), ErrorKind::DestinationUnavailable},
      {EngineError(IoError::custom(IoKind::NetworkDown, "down")), ErrorKind::DestinationUnavailable},
      {EngineError(IoError::custom(IoKind::StaleNetworkFileHandle, "stale")), ErrorKind::DestinationUnavailable},
      {EngineError(IoError::custom(IoKind::AlreadyExists, "there")), ErrorKind::Internal},
      // An I/O error retold as a custom one is classified by its kind, as before.
      {EngineError(io_error_from_windows_code(53).with_context("share: gone")), ErrorKind::NotFound},
      // Context that makes a user-facing error keeps the kind it is given.
      {EngineError(io_error_from_errno(EACCES)).with_context(ErrorKind::Locked, "held"), ErrorKind::Locked},
  };
  for (const auto& c : cases)
    EXPECT_EQ(error_kind_name(user_error_kind_of(c.error)), error_kind_name(c.expected)) << c.error.to_string();
}

}  // namespace
}  // namespace bk
