#include "engine/repo/initialize.hpp"

#include "engine/repo/destination_access.hpp"

namespace bk::repo {
using namespace destination;

Result<CreatedRepository> initialize_local_repository(context::EngineContext& context,
                                                      const std::filesystem::path& folder, std::string_view passphrase,
                                                      const std::optional<std::string>& pending_operation,
                                                      crypto::MasterKeyStore& keys) {
  if (pending_operation)
    return fail_user(ErrorKind::InvalidRequest,
                     "Finishing a pending encrypted setup isn't available in this version of BrightKeeper yet.");
  return create_local_repository(context, folder, passphrase, keys, 3);
}

Result<CreatedRepository> initialize_repository_at_destination(context::EngineContext& context,
                                                               const Destination& destination,
                                                               std::string_view passphrase,
                                                               const std::optional<std::string>& pending_operation,
                                                               crypto::MasterKeyStore& keys) {
  switch (destination.kind()) {
    case DestinationKind::Local:
      return initialize_local_repository(context, std::get<LocalDestination>(destination.value).path, passphrase,
                                         pending_operation, keys);
    case DestinationKind::DiskImage: {
      auto folder = destination_folder(destination);
      if (!folder) return fail_other("Disk image must be mounted before encrypted setup.");
      return initialize_local_repository(context, *folder, passphrase, pending_operation, keys);
    }
    case DestinationKind::NetworkShare: {
      auto folder = destination_folder(destination);
      if (!folder) return fail_other("Network share must be connected before encrypted setup.");
      return initialize_local_repository(context, *folder, passphrase, pending_operation, keys);
    }
    default:
      return fail(provider_unavailable_error(destination));
  }
}

}  // namespace bk::repo
