#pragma once
// What a caller decides on when an operation fails: the code of an engine
// error. An I/O error's code follows from its kind and its Windows error code;
// a user-facing error's from its kind; context added to an error keeps it.

#include <cstdint>

#include "engine/error/error_kind.hpp"
#include "engine/error/io_error.hpp"

namespace bk {

enum class ErrorCode : std::uint8_t {
  Generic,      // nothing a caller decides on
  NotFound,     // no such object, file or folder
  Corruption,   // stored data is damaged: bytes, records or checks that do not hold
  UnknownName,  // a stored record names a field or variant this version does not know
  Transient,    // a brief loss of the network or a device; trying again may work
  Unavailable,  // the destination cannot be reached or written (network down, read-only medium)
  StorageFull,  // no space left, or a quota reached
  Permission,   // access refused
  Cancelled,    // the operation was asked to stop
};

// Windows codes of a full disk or a quota reached: 39, 112, 1295.
bool is_storage_full_os_code(std::int32_t code);
// Windows codes of a brief loss of the network or a device: 21, 53, 59, 64, 67,
// 1167, 1231, 1232.
bool is_transient_os_code(std::int32_t code);
// Windows codes of a destination that cannot be reached: a drive missing or not
// ready, a network path or device missing, a network unreachable or
// disconnected (15, 21, 53, 55, 59, 64, 67, 240, 433, 1167, 1222, 1231).
bool is_unavailable_os_code(std::int32_t code);

// The code an I/O error kind gives: NotFound, Permission, StorageFull;
// Corruption (invalid data, unexpected end); Transient (refused, reset,
// aborted, not connected, broken pipe, timed out, host or network
// unreachable); Unavailable (network down, read-only medium, stale handle);
// Generic for the other kinds.
ErrorCode error_code_of(IoKind kind);
// The kind's code; for a kind without one, StorageFull, Transient or
// Unavailable by the Windows code (kept through context); Generic otherwise.
ErrorCode error_code_of(const IoError& error);
// NotFound, Cancelled, Permission (Forbidden), StorageFull (DestinationFull),
// Unavailable (DestinationUnavailable), Corruption (RepoCorrupt,
// StoredDataMissing); Generic for every other kind.
ErrorCode error_code_of(ErrorKind kind);

}  // namespace bk
