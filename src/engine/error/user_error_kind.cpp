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
  if (error.is(IoKind::InvalidInput)) return ErrorKind::InvalidRequest;
  if (error.is(IoKind::TimedOut)) return ErrorKind::Timeout;
  switch (error_code_of(error.kind())) {
    case ErrorCode::NotFound: return ErrorKind::NotFound;
    case ErrorCode::Permission: return ErrorKind::Forbidden;
    case ErrorCode::StorageFull: return ErrorKind::DestinationFull;
    case ErrorCode::Transient:  // the connection kinds
    case ErrorCode::Unavailable: return ErrorKind::DestinationUnavailable;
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
