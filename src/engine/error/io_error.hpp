#pragma once
// An input/output failure: an error kind, the operating system's error code when
// the system reported one (always as a Windows error code, whatever platform the
// program runs on), and a description.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bk {

enum class IoKind : std::uint8_t {
  NotFound,
  PermissionDenied,
  ConnectionRefused,
  ConnectionReset,
  HostUnreachable,
  NetworkUnreachable,
  ConnectionAborted,
  NotConnected,
  AddrInUse,
  AddrNotAvailable,
  NetworkDown,
  BrokenPipe,
  AlreadyExists,
  WouldBlock,
  NotADirectory,
  IsADirectory,
  DirectoryNotEmpty,
  ReadOnlyFilesystem,
  StaleNetworkFileHandle,
  InvalidInput,
  InvalidData,
  TimedOut,
  WriteZero,
  StorageFull,
  NotSeekable,
  FileTooLarge,
  ResourceBusy,
  Deadlock,
  CrossesDevices,
  TooManyLinks,
  InvalidFilename,
  ArgumentListTooLong,
  Interrupted,
  Unsupported,
  UnexpectedEof,
  OutOfMemory,
  Other,
};

// The kind's own description, used when an error carries no text of its own.
std::string_view io_kind_description(IoKind kind);

class IoError {
 public:
  // An error reported by the operating system, with its Windows error code and
  // the system's sentence for it.
  static IoError os(IoKind kind, std::int32_t windows_code, std::string description);
  // An error raised by this program, shown as its text alone.
  static IoError custom(IoKind kind, std::string message);
  // This failure told in the caller's words (`text`, shown alone like a custom
  // error): the kind and the system's code stay, the code no longer shown.
  IoError with_context(std::string text) const;

  IoKind kind() const { return kind_; }
  // The system's code as the text shows it; none for a custom error.
  std::optional<std::int32_t> raw_os_error() const { return code_shown_ ? code_ : std::nullopt; }
  // The system's code, kept when context was added.
  std::optional<std::int32_t> os_error() const { return code_; }
  // The text without the " (os error N)" marker.
  const std::string& description() const { return text_; }
  // "The system cannot find the file specified. (os error 2)" or the custom text.
  std::string to_string() const;

  bool is(IoKind kind) const { return kind_ == kind; }

 private:
  IoError(IoKind kind, std::optional<std::int32_t> code, bool code_shown, std::string text)
      : kind_(kind), code_shown_(code_shown), code_(code), text_(std::move(text)) {}
  IoKind kind_;
  bool code_shown_;
  std::optional<std::int32_t> code_;
  std::string text_;
};

}  // namespace bk
