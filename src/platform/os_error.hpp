#pragma once
// Operating-system errors as the program reports them: every errno is mapped to
// the Windows error code (and the Windows sentence) that stands for the same
// failure, so texts end in " (os error N)" with the codes the rest of the
// program classifies.

#include <cstdint>

#include "engine/error/io_error.hpp"

namespace bk::platform {

struct WindowsError {
  std::int32_t code;
  IoKind kind;
  const char* text;
};

// The Windows code, kind and sentence for an errno value.
WindowsError windows_error_for_errno(int err);
// The I/O error for an errno value.
IoError io_error_from_errno(int err);
// The I/O error for the current errno.
IoError last_os_error();
// An I/O error with a Windows code directly (for stand-ins of Windows-only facilities).
IoError io_error_from_windows_code(std::int32_t code);

}  // namespace bk::platform
