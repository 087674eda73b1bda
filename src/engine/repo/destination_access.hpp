#pragma once
// What opening and creating repositories need to know of a destination record:
// the folder it reaches (a local folder, a connected share, a mounted disk
// image), the drive check before any access, and whether a saved extra-copy
// binding belongs to it.
//
// Only folder destinations are reached here; storage providers are refused
// until their back ends are available.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/backend/storage_backend.hpp"
#include "engine/context/engine_context.hpp"
#include "engine/destination/destination.hpp"
#include "engine/error/engine_error.hpp"
#include "engine/repo/saved_folders.hpp"

namespace bk::repo {

// The folder of a "local" destination, the connected path of a
// "network_share" (absent while not connected), the mount path of a
// "disk_image" (absent while not mounted or blank); nothing for providers.
std::optional<std::filesystem::path> destination_folder(const destination::Destination& destination);

// Before any access: a local folder with a recorded drive identity must be on
// that drive; a disk image must be mounted and carry its mount identity, which
// must match. Other destinations pass.
Status locate_backup_drive(context::EngineContext& context, const destination::Destination& destination);

// The refusal for destinations whose storage cannot be reached in this build.
EngineError provider_unavailable_error(const destination::Destination& destination);

// Whether the saved plans still push extra copies (bound under `copy_key`) to
// the destination. No binding is confirmed until the plan settings answer
// through the confirmation the engine context was given.
using CopyBindingConfirmation = std::function<bool(const SavedBackupFolders& saved, const std::string& copy_key,
                                                   const destination::Destination& destination)>;
bool copy_binding_confirmed(context::EngineContext& context, const SavedBackupFolders& saved,
                            const std::string& copy_key, const destination::Destination& destination);

// The storage of provider destinations (cloud storage, connected cloud
// accounts, SSH servers), given to the engine context by the code that can
// reach them. Without one, provider destinations are refused with
// `provider_unavailable_error`.
class ProviderAccess {
 public:
  virtual ~ProviderAccess() = default;
  // The back end of the repository folder of `computer_folder` at the destination.
  virtual Result<std::shared_ptr<backend::StorageBackend>> open_backend(const destination::Destination& destination,
                                                                        const std::string& computer_folder) = 0;
  // The computer folder this computer uses at the destination.
  virtual std::string computer_folder(const destination::Destination& destination) = 0;
  // Records the computer folder used at the destination; failures only warn.
  virtual void remember_computer_folder(const destination::Destination& destination,
                                        const std::string& computer_folder) = 0;
};
// The context's provider access, or none.
std::shared_ptr<ProviderAccess> provider_access(context::EngineContext& context);

}  // namespace bk::repo
