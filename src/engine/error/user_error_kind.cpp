#include "engine/error/user_error_kind.hpp"

namespace bk {
namespace {

// A sentence that reports a system failure: classified by the failure's Windows code.
ErrorKind kind_of_os_code(std::optional<std::int32_t> code) {
  if (!code) return ErrorKind::Internal;
  if (is_storage_full_os_code(*code)) return ErrorKind::DestinationFull;
  if (is_unavailable_os_code(*code)) return ErrorKind::DestinationUnavailable;
  return ErrorKind::Internal;
}

}  // namespace

ErrorKind user_error_kind_of_io_error(const IoError& error) {
  if (auto code = error.raw_os_error(); code && is_unavailable_os_code(*code)) return ErrorKind::DestinationUnavailable;
  switch (error.kind()) {
    case IoKind::NotFound: return ErrorKind::NotFound;
    case IoKind::PermissionDenied: return ErrorKind::Forbidden;
    case IoKind::ConnectionRefused:
    case IoKind::ConnectionReset:
    case IoKind::HostUnreachable:
    case IoKind::NetworkUnreachable:
    case IoKind::ConnectionAborted:
    case IoKind::NotConnected:
    case IoKind::NetworkDown:
    case IoKind::BrokenPipe:
    case IoKind::ReadOnlyFilesystem:
    case IoKind::StaleNetworkFileHandle: return ErrorKind::DestinationUnavailable;
    case IoKind::InvalidInput: return ErrorKind::InvalidRequest;
    case IoKind::TimedOut: return ErrorKind::Timeout;
    case IoKind::StorageFull: return ErrorKind::DestinationFull;
    default: return ErrorKind::Internal;
  }
}

ErrorKind user_error_kind_of(const EngineError& error) {
  switch (error.which()) {
    case EngineError::Case::User: return error.kind();
    case EngineError::Case::Json: return ErrorKind::RepoCorrupt;
    case EngineError::Case::Sqlite: return ErrorKind::IndexUnavailable;
    case EngineError::Case::NotFound: return ErrorKind::NotFound;
    case EngineError::Case::Other: return kind_of_os_code(error.os_error());
    case EngineError::Case::Io: return user_error_kind_of_io_error(*error.io());
  }
  return ErrorKind::Internal;
}

}  // namespace bk
