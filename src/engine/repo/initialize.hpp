#pragma once
// Creating a new encrypted repository at a destination, by destination kind:
// local folders, connected shares and mounted disk images get a new container
// (see local_setup.hpp); storage providers are refused until their encrypted
// setup is available.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "engine/crypto/master_key_store.hpp"
#include "engine/destination/destination.hpp"
#include "engine/repo/local_setup.hpp"

namespace bk::repo {

Result<CreatedRepository> initialize_local_repository(context::EngineContext& context,
                                                      const std::filesystem::path& folder, std::string_view passphrase,
                                                      const std::optional<std::string>& pending_operation,
                                                      crypto::MasterKeyStore& keys);

Result<CreatedRepository> initialize_repository_at_destination(context::EngineContext& context,
                                                               const destination::Destination& destination,
                                                               std::string_view passphrase,
                                                               const std::optional<std::string>& pending_operation,
                                                               crypto::MasterKeyStore& keys);

}  // namespace bk::repo
