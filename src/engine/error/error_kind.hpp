#pragma once
// What went wrong, in the program's own terms: the kind of a user-facing engine
// error. The order is fixed (it is the kind's one-byte value).

#include <cstdint>
#include <optional>
#include <string_view>

namespace bk {

#define BK_ERROR_KINDS(X)                                                              \
  X(Cancelled) X(Conflict) X(InvalidSecret) X(HubCertificate) X(UnsupportedDestination) \
  X(DestinationCredentials) X(KeychainUnavailable) X(DestinationSetupIncomplete)        \
  X(DestinationSetupRequired) X(DestinationSetupUnsupported) X(RepoExists)              \
  X(RepoReadOnly) X(Locked) X(AppLocked) X(NeedsUpdate) X(RepoCorrupt)                  \
  X(InvalidRequest) X(NotFound) X(Forbidden) X(DestinationUnavailable) X(Timeout)       \
  X(IndexUnavailable) X(Internal) X(SourceUnavailable) X(SourceMoved) X(SourceChanged)  \
  X(ShareUnreachable) X(ShareSignInRejected) X(StoredDataMissing) X(DestinationFull)    \
  X(EndpointNeedsHttps) X(BucketNotFound) X(LeftoverLock) X(HubRefused)                 \
  X(HubVersionMismatch) X(HubAskedToWait) X(HubUnavailable) X(RestoreTargetGone)        \
  X(CleanupStarted) X(CleanupStopped) X(ActionNeeded) X(DriveLocked)                    \
  X(StorageCapReached) X(WrongRegion) X(SourceNeedsFullDiskAccess)                      \
  X(NeedsFullDiskAccess) X(AppNeedsMoving) X(ClockSkew) X(WrongDrive)                   \
  X(DriveUnconfirmed) X(ShareSignedInElsewhere) X(ShareNameNotFound)                    \
  X(ShareMountedTwice) X(ExtraCopyBeforeEncryption) X(EncryptionRemoved)                \
  X(ConversionUnfinished) X(ScanDestinationLost) X(ImageItemUnreadable) X(RateLimited)

enum class ErrorKind : std::uint8_t {
#define BK_X(name) name,
  BK_ERROR_KINDS(BK_X)
#undef BK_X
};

inline constexpr std::size_t kErrorKindCount = static_cast<std::size_t>(ErrorKind::RateLimited) + 1;

// "DestinationFull": the name the debugging form prints.
std::string_view error_kind_name(ErrorKind kind);
// "destination_full": the stable code the front end and the MCP server see.
std::string_view error_kind_code(ErrorKind kind);
std::optional<ErrorKind> error_kind_from_code(std::string_view code);

}  // namespace bk
