#pragma once
// A folder on another computer reached over SSH: as a protected source
// (`RemoteSshSource`) and, with the same seven keys plus a network policy, as a
// destination (`RemoteSshDestination`, destination_kinds.hpp).

#include <optional>
#include <string>

#include "engine/record/enumeration.hpp"
#include "engine/record/record_codec.hpp"

namespace bk::destination {

enum class RemoteSshProfile : std::uint8_t { Sftp, RemoteMac };

inline auto describe(record::tag<RemoteSshProfile>) {
  return record::enumeration<RemoteSshProfile>({{"sftp", RemoteSshProfile::Sftp},
                                                {"remote_mac", RemoteSshProfile::RemoteMac}});
}

// How the server's host key is checked against the known hosts. "strict" is
// the default; "accept" turns the check off.
enum class RemoteSshKnownHostsStrategy : std::uint8_t { Strict, Accept, Add };

inline auto describe(record::tag<RemoteSshKnownHostsStrategy>) {
  using S = RemoteSshKnownHostsStrategy;
  return record::enumeration<S>({{"strict", S::Strict}, {"accept", S::Accept}, {"add", S::Add}});
}

struct RemoteSshSource {
  RemoteSshProfile profile = RemoteSshProfile::Sftp;
  std::string endpoint;
  std::optional<std::string> user;
  std::string root;
  std::optional<std::string> key_path;
  RemoteSshKnownHostsStrategy known_hosts_strategy = RemoteSshKnownHostsStrategy::Strict;
  std::optional<std::string> display_name;
  bool operator==(const RemoteSshSource&) const = default;
};

const record::RecordCodec<RemoteSshSource>& record_codec(record::tag<RemoteSshSource>);

}  // namespace bk::destination
