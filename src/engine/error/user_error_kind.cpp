#include "engine/error/user_error_kind.hpp"

#include <array>
#include <string_view>

#include <fmt/format.h>

namespace bk {
namespace {

// Drive missing or not ready, network path or device missing, network
// unreachable or disconnected.
constexpr std::array<int, 12> kUnavailableCodes = {15, 21, 53, 55, 59, 64, 67, 240, 433, 1167, 1222, 1231};
// Disk full, handle disk full, quota exceeded.
constexpr std::array<int, 3> kFullCodes = {39, 112, 1295};

template <std::size_t N>
bool mentions_os_error(std::string_view text, const std::array<int, N>& codes) {
  for (int code : codes)
    if (text.find(fmt::format("(os error {})", code)) != std::string_view::npos) return true;
  return false;
}

ErrorKind kind_of_sentence(std::string_view text) {
  for (std::string_view full : {"No space left on device", "not enough space on the disk", "Disk quota exceeded"})
    if (text.find(full) != std::string_view::npos) return ErrorKind::DestinationFull;
  if (mentions_os_error(text, kFullCodes)) return ErrorKind::DestinationFull;
  if (mentions_os_error(text, kUnavailableCodes)) return ErrorKind::DestinationUnavailable;
  return ErrorKind::Internal;
}

}  // namespace

ErrorKind user_error_kind_of_io_error(const IoError& error) {
  if (auto code = error.raw_os_error()) {
    for (int unavailable : kUnavailableCodes)
      if (*code == unavailable) return ErrorKind::DestinationUnavailable;
  }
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
    case EngineError::Case::Other: return kind_of_sentence(error.text());
    case EngineError::Case::Io: return user_error_kind_of_io_error(*error.io());
  }
  return ErrorKind::Internal;
}

}  // namespace bk
