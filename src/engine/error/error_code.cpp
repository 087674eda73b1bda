#include "engine/error/error_code.hpp"

#include <algorithm>
#include <array>

namespace bk {
namespace {

constexpr std::array<std::int32_t, 3> kFullCodes{39, 112, 1295};
constexpr std::array<std::int32_t, 8> kTransientCodes{21, 53, 59, 64, 67, 1167, 1231, 1232};
constexpr std::array<std::int32_t, 12> kUnavailableCodes{15, 21, 53, 55, 59, 64, 67, 240, 433, 1167, 1222, 1231};

template <std::size_t N>
bool listed(const std::array<std::int32_t, N>& codes, std::int32_t code) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

}  // namespace

bool is_storage_full_os_code(std::int32_t code) { return listed(kFullCodes, code); }
bool is_transient_os_code(std::int32_t code) { return listed(kTransientCodes, code); }
bool is_unavailable_os_code(std::int32_t code) { return listed(kUnavailableCodes, code); }

ErrorCode error_code_of(IoKind kind) {
  switch (kind) {
    case IoKind::NotFound: return ErrorCode::NotFound;
    case IoKind::PermissionDenied: return ErrorCode::Permission;
    case IoKind::StorageFull: return ErrorCode::StorageFull;
    case IoKind::InvalidData:
    case IoKind::UnexpectedEof: return ErrorCode::Corruption;
    case IoKind::ConnectionRefused:
    case IoKind::ConnectionReset:
    case IoKind::HostUnreachable:
    case IoKind::NetworkUnreachable:
    case IoKind::ConnectionAborted:
    case IoKind::NotConnected:
    case IoKind::BrokenPipe:
    case IoKind::TimedOut: return ErrorCode::Transient;
    case IoKind::NetworkDown:
    case IoKind::ReadOnlyFilesystem:
    case IoKind::StaleNetworkFileHandle: return ErrorCode::Unavailable;
    default: return ErrorCode::Generic;
  }
}

ErrorCode error_code_of(const IoError& error) {
  if (ErrorCode by_kind = error_code_of(error.kind()); by_kind != ErrorCode::Generic) return by_kind;
  if (auto code = error.os_error()) {
    if (is_storage_full_os_code(*code)) return ErrorCode::StorageFull;
    if (is_transient_os_code(*code)) return ErrorCode::Transient;
    if (is_unavailable_os_code(*code)) return ErrorCode::Unavailable;
  }
  return ErrorCode::Generic;
}

ErrorCode error_code_of(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::NotFound: return ErrorCode::NotFound;
    case ErrorKind::Cancelled: return ErrorCode::Cancelled;
    case ErrorKind::Forbidden: return ErrorCode::Permission;
    case ErrorKind::DestinationFull: return ErrorCode::StorageFull;
    case ErrorKind::DestinationUnavailable: return ErrorCode::Unavailable;
    case ErrorKind::RepoCorrupt:
    case ErrorKind::StoredDataMissing: return ErrorCode::Corruption;
    default: return ErrorCode::Generic;
  }
}

}  // namespace bk
