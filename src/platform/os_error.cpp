#include "platform/os_error.hpp"

#include <cerrno>
#include <cstring>

namespace bk::platform {
namespace {

struct Row {
  int err;
  WindowsError win;
};

// Windows codes and their system sentences.
constexpr WindowsError kFileNotFound{2, IoKind::NotFound, "The system cannot find the file specified."};
constexpr WindowsError kPathNotFound{3, IoKind::NotFound, "The system cannot find the path specified."};
constexpr WindowsError kTooManyOpen{4, IoKind::Other, "The system cannot open the file."};
constexpr WindowsError kAccessDenied{5, IoKind::PermissionDenied, "Access is denied."};
constexpr WindowsError kInvalidHandle{6, IoKind::Other, "The handle is invalid."};
constexpr WindowsError kNotEnoughMemory{8, IoKind::OutOfMemory,
                                        "Not enough memory resources are available to process this command."};
constexpr WindowsError kNotSameDevice{17, IoKind::CrossesDevices,
                                      "The system cannot move the file to a different disk drive."};
constexpr WindowsError kWriteProtect{19, IoKind::ReadOnlyFilesystem, "The media is write protected."};
constexpr WindowsError kNotReady{21, IoKind::Other, "The device is not ready."};
constexpr WindowsError kGenFailure{31, IoKind::Other, "A device attached to the system is not functioning."};
constexpr WindowsError kSharingViolation{
    32, IoKind::ResourceBusy, "The process cannot access the file because it is being used by another process."};
constexpr WindowsError kLockViolation{
    33, IoKind::WouldBlock,
    "The process cannot access the file because another process has locked a portion of the file."};
constexpr WindowsError kHandleEof{38, IoKind::UnexpectedEof, "Reached the end of the file."};
constexpr WindowsError kHandleDiskFull{39, IoKind::StorageFull, "The disk is full."};
constexpr WindowsError kNotSupported{50, IoKind::Unsupported, "The request is not supported."};
constexpr WindowsError kBadNetPath{53, IoKind::NotFound, "The network path was not found."};
constexpr WindowsError kUnexpNetErr{59, IoKind::Other, "An unexpected network error occurred."};
constexpr WindowsError kNetnameDeleted{64, IoKind::Other, "The specified network name is no longer available."};
constexpr WindowsError kFileExists{80, IoKind::AlreadyExists, "The file exists."};
constexpr WindowsError kInvalidParameter{87, IoKind::InvalidInput, "The parameter is incorrect."};
constexpr WindowsError kBrokenPipe{109, IoKind::BrokenPipe, "The pipe has been ended."};
constexpr WindowsError kDiskFull{112, IoKind::StorageFull, "There is not enough space on the disk."};
constexpr WindowsError kCallNotImplemented{120, IoKind::Unsupported,
                                           "This function is not supported on this system."};
constexpr WindowsError kInvalidName{123, IoKind::InvalidFilename,
                                    "The filename, directory name, or volume label syntax is incorrect."};
constexpr WindowsError kDirNotEmpty{145, IoKind::DirectoryNotEmpty, "The directory is not empty."};
constexpr WindowsError kBusy{170, IoKind::ResourceBusy, "The requested resource is in use."};
constexpr WindowsError kAlreadyExists{183, IoKind::AlreadyExists,
                                      "Cannot create a file when that file already exists."};
constexpr WindowsError kFilenameTooLong{206, IoKind::InvalidFilename, "The filename or extension is too long."};
constexpr WindowsError kDirectory{267, IoKind::NotADirectory, "The directory name is invalid."};
constexpr WindowsError kTooManyLinks{1142, IoKind::TooManyLinks,
                                     "An attempt was made to create more links on a file than the file system supports."};
constexpr WindowsError kIoDevice{1117, IoKind::Other,
                                 "The request could not be performed because of an I/O device error."};
constexpr WindowsError kDeviceNotConnected{1167, IoKind::Other, "The device is not connected."};
constexpr WindowsError kConnectionRefused{1225, IoKind::ConnectionRefused,
                                          "The remote computer refused the network connection."};
constexpr WindowsError kNetworkUnreachable{1231, IoKind::NetworkUnreachable,
                                           "The network location cannot be reached."};
constexpr WindowsError kHostUnreachable{1232, IoKind::HostUnreachable,
                                        "The network location cannot be reached."};
constexpr WindowsError kDiskQuota{1295, IoKind::StorageFull,
                                  "The requested operation cannot be completed due to a disk quota violation."};
constexpr WindowsError kCantResolve{1921, IoKind::Other, "The name of the file cannot be resolved by the system."};
constexpr WindowsError kTimeout{1460, IoKind::TimedOut,
                                "This operation returned because the timeout period expired."};
constexpr WindowsError kOperationAborted{995, IoKind::Interrupted,
                                         "The I/O operation has been aborted because of either a thread exit or an application request."};
constexpr WindowsError kNetDown{10050, IoKind::NetworkDown, "A socket operation encountered a dead network."};
constexpr WindowsError kConnAborted{10053, IoKind::ConnectionAborted,
                                    "An established connection was aborted by the software in your host machine."};
constexpr WindowsError kConnReset{10054, IoKind::ConnectionReset,
                                  "An existing connection was forcibly closed by the remote host."};
constexpr WindowsError kNotConn{10057, IoKind::NotConnected,
                                "A request to send or receive data was disallowed because the socket is not connected."};
constexpr WindowsError kAddrInUse{10048, IoKind::AddrInUse,
                                  "Only one usage of each socket address (protocol/network address/port) is normally permitted."};
constexpr WindowsError kAddrNotAvail{10049, IoKind::AddrNotAvailable,
                                     "The requested address is not valid in its context."};
constexpr WindowsError kInterrupted{10004, IoKind::Interrupted,
                                    "A blocking operation was interrupted by a call to WSACancelBlockingCall."};
constexpr WindowsError kWouldBlock{10035, IoKind::WouldBlock,
                                   "A non-blocking socket operation could not be completed immediately."};
constexpr WindowsError kSeek{132, IoKind::NotSeekable, "The file pointer cannot be set on the specified device or file."};
constexpr WindowsError kFileTooLarge{223, IoKind::FileTooLarge, "The file size exceeds the limit allowed and cannot be saved."};
constexpr WindowsError kDeadlock{1131, IoKind::Deadlock, "A potential deadlock condition has been detected."};
constexpr WindowsError kArgTooLong{206, IoKind::ArgumentListTooLong, "The filename or extension is too long."};
constexpr WindowsError kStale{64, IoKind::StaleNetworkFileHandle, "The specified network name is no longer available."};

constexpr Row kRows[] = {
    {ENOENT, kFileNotFound},
    {EACCES, kAccessDenied},
    {EPERM, kAccessDenied},
    {EEXIST, kFileExists},
    {ENOTDIR, kDirectory},
    {EISDIR, kAccessDenied},
    {ENOTEMPTY, kDirNotEmpty},
    {EROFS, kWriteProtect},
    {ENOSPC, kDiskFull},
    {EDQUOT, kDiskQuota},
    {EBUSY, kSharingViolation},
    {ETXTBSY, kSharingViolation},
    {EAGAIN, kLockViolation},
    {EINVAL, kInvalidParameter},
    {ENAMETOOLONG, kFilenameTooLong},
    {ELOOP, kCantResolve},
    {EXDEV, kNotSameDevice},
    {EMLINK, kTooManyLinks},
    {EMFILE, kTooManyOpen},
    {ENFILE, kTooManyOpen},
    {ENOMEM, kNotEnoughMemory},
    {EBADF, kInvalidHandle},
    {EIO, kIoDevice},
    {ENXIO, kDeviceNotConnected},
    {ENODEV, kDeviceNotConnected},
    {ENOMEDIUM, kNotReady},
    {ENOTSUP, kNotSupported},
    {ENOSYS, kCallNotImplemented},
    {EPIPE, kBrokenPipe},
    {ETIMEDOUT, kTimeout},
    {ECONNREFUSED, kConnectionRefused},
    {ECONNRESET, kConnReset},
    {ECONNABORTED, kConnAborted},
    {ENOTCONN, kNotConn},
    {ENETUNREACH, kNetworkUnreachable},
    {EHOSTUNREACH, kHostUnreachable},
    {ENETDOWN, kNetDown},
    {ENETRESET, kNetnameDeleted},
    {EHOSTDOWN, kBadNetPath},
    {EADDRINUSE, kAddrInUse},
    {EADDRNOTAVAIL, kAddrNotAvail},
    {EINTR, kInterrupted},
    {ESPIPE, kSeek},
    {EFBIG, kFileTooLarge},
    {EDEADLK, kDeadlock},
    {E2BIG, kArgTooLong},
    {ESTALE, kStale},
    {ECANCELED, kOperationAborted},
    {EILSEQ, kInvalidName},
    {ENOLCK, kLockViolation},
    {EREMOTEIO, kUnexpNetErr},
    {ENOLINK, kNetnameDeleted},
    {ECOMM, kUnexpNetErr},
    {EPROTO, kUnexpNetErr},
    {EOVERFLOW, kHandleEof},
};

}  // namespace

WindowsError windows_error_for_errno(int err) {
  // EWOULDBLOCK and EOPNOTSUPP are aliases of EAGAIN and ENOTSUP on Linux.
  for (const Row& row : kRows)
    if (row.err == err) return row.win;
  return kGenFailure;
}

IoError io_error_from_errno(int err) {
  WindowsError w = windows_error_for_errno(err);
  if (w.code == kGenFailure.code && err != 0) {
    // Keep the system's own words for an errno the table does not know.
    return IoError::os(IoKind::Other, w.code, std::strerror(err));
  }
  return IoError::os(w.kind, w.code, w.text);
}

IoError last_os_error() { return io_error_from_errno(errno); }

IoError io_error_from_windows_code(std::int32_t code) {
  for (const Row& row : kRows)
    if (row.win.code == code) return IoError::os(row.win.kind, row.win.code, row.win.text);
  for (const WindowsError* w : {&kPathNotFound, &kHandleEof, &kHandleDiskFull, &kBadNetPath, &kUnexpNetErr,
                                &kNetnameDeleted, &kAlreadyExists, &kBusy, &kGenFailure, &kNotReady})
    if (w->code == code) return IoError::os(w->kind, w->code, w->text);
  return IoError::os(IoKind::Other, code, "Unknown error.");
}

}  // namespace bk::platform
