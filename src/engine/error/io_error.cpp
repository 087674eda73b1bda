#include "engine/error/io_error.hpp"

#include <fmt/format.h>

namespace bk {

std::string_view io_kind_description(IoKind kind) {
  switch (kind) {
    case IoKind::NotFound: return "entity not found";
    case IoKind::PermissionDenied: return "permission denied";
    case IoKind::ConnectionRefused: return "connection refused";
    case IoKind::ConnectionReset: return "connection reset";
    case IoKind::HostUnreachable: return "host unreachable";
    case IoKind::NetworkUnreachable: return "network unreachable";
    case IoKind::ConnectionAborted: return "connection aborted";
    case IoKind::NotConnected: return "not connected";
    case IoKind::AddrInUse: return "address in use";
    case IoKind::AddrNotAvailable: return "address not available";
    case IoKind::NetworkDown: return "network down";
    case IoKind::BrokenPipe: return "broken pipe";
    case IoKind::AlreadyExists: return "entity already exists";
    case IoKind::WouldBlock: return "operation would block";
    case IoKind::NotADirectory: return "not a directory";
    case IoKind::IsADirectory: return "is a directory";
    case IoKind::DirectoryNotEmpty: return "directory not empty";
    case IoKind::ReadOnlyFilesystem: return "read-only filesystem or storage medium";
    case IoKind::StaleNetworkFileHandle: return "stale network file handle";
    case IoKind::InvalidInput: return "invalid input parameter";
    case IoKind::InvalidData: return "invalid data";
    case IoKind::TimedOut: return "timed out";
    case IoKind::WriteZero: return "write zero";
    case IoKind::StorageFull: return "no storage space";
    case IoKind::NotSeekable: return "seek on unseekable file";
    case IoKind::FileTooLarge: return "file too large";
    case IoKind::ResourceBusy: return "resource busy";
    case IoKind::Deadlock: return "deadlock";
    case IoKind::CrossesDevices: return "cross-device link or rename";
    case IoKind::TooManyLinks: return "too many links";
    case IoKind::InvalidFilename: return "invalid filename";
    case IoKind::ArgumentListTooLong: return "argument list too long";
    case IoKind::Interrupted: return "operation interrupted";
    case IoKind::Unsupported: return "unsupported";
    case IoKind::UnexpectedEof: return "unexpected end of file";
    case IoKind::OutOfMemory: return "out of memory";
    case IoKind::Other: return "other error";
  }
  return "other error";
}

IoError IoError::os(IoKind kind, std::int32_t windows_code, std::string description) {
  return IoError(kind, windows_code, true, std::move(description));
}

IoError IoError::custom(IoKind kind, std::string message) {
  if (message.empty()) message = std::string(io_kind_description(kind));
  return IoError(kind, std::nullopt, false, std::move(message));
}

IoError IoError::with_context(std::string text) const { return IoError(kind_, code_, false, std::move(text)); }

std::string IoError::to_string() const {
  if (!code_shown_) return text_;
  return fmt::format("{} (os error {})", text_, *code_);
}

}  // namespace bk
