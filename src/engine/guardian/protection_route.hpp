#pragma once
// The route of writes into folders that the protection service guards. Such a
// file is never written by this process; its bytes are handed to the service,
// which writes them. The service is a separate program; the route to it is
// given to the engine context by the program at start. Without one no path is
// guarded.
//
// Repository folders: a file below the folder the service guards is addressed
// by its path relative to that folder (`ProtectedTarget`); its content is
// streamed to the service, which answers whether it wrote it or found a file
// there already, and deletes go to the service too. The channel's failures are
// I/O errors: the service's own sentences are errors made from a message (no
// system code), a target the service reports missing has the not-found kind.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "engine/error/engine_error.hpp"
#include "engine/record/byte_source.hpp"

namespace bk::guardian {

// A file inside the folder guarded by the protection service.
struct ProtectedTarget {
  std::filesystem::path path;  // the file's full path
  std::string relative;        // its path below the guarded folder, "/"-separated
  bool operator==(const ProtectedTarget&) const = default;
};

enum class SendOutcome : std::uint8_t { Written, AlreadyPresent };
enum class DeleteOutcome : std::uint8_t { Deleted, NotPresent };

template <class T>
using ChannelResult = std::expected<T, IoError>;

class ProtectionRoute {
 public:
  virtual ~ProtectionRoute() = default;
  // Whether writes to `target` go through the protection service.
  virtual Result<bool> protected_write_route(const std::filesystem::path& target) = 0;
  // Has the protection service write `bytes` as the whole file `target`.
  virtual Status guardian_send_file(const std::filesystem::path& target, std::span<const std::uint8_t> bytes) = 0;

  // The target of the absolute `path` when it lies in the guarded folder;
  // none when it does not (or nothing is guarded). Fails when the service
  // guards another folder than this program expects.
  virtual Result<std::optional<ProtectedTarget>> protected_folder_target(const std::filesystem::path& path);
  // Has the service write everything `payload` yields as the target. With
  // `replace` false an existing file is left alone and AlreadyPresent answered
  // (the service may answer AlreadyPresent with `replace` true as well, when it
  // keeps a file that holds the content already). The service's report of length
  // and fingerprint is checked against what was sent.
  virtual ChannelResult<SendOutcome> send_protected_file(const ProtectedTarget& target, record::ByteSource& payload,
                                                         bool replace);
  // Has the service delete the target.
  virtual ChannelResult<DeleteOutcome> delete_protected_file(const ProtectedTarget& target);
};

// The stand-in for a program without protection service: it guards nothing.
std::shared_ptr<ProtectionRoute> make_unguarded_route();

}  // namespace bk::guardian
