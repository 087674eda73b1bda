#pragma once
// On which networks a backup or copy may use the network, and what happens when
// the current network is not allowed. Every key is always written; every key may
// be missing when read.

#include <string>
#include <vector>

#include "engine/record/enumeration.hpp"
#include "engine/record/record_codec.hpp"

namespace bk::destination {

enum class NetworkPolicyDisallowedAction : std::uint8_t { Skip, Pause, Cancel };

inline auto describe(record::tag<NetworkPolicyDisallowedAction>) {
  using A = NetworkPolicyDisallowedAction;
  return record::enumeration<A>({{"skip", A::Skip}, {"pause", A::Pause}, {"cancel", A::Cancel}});
}

struct BackupNetworkPolicy {
  bool enabled = false;
  bool avoid_metered = false;
  bool avoid_limited_connectivity = false;
  bool ethernet_only = false;
  std::vector<std::string> allowed_wifi_ssids;
  std::vector<std::string> blocked_wifi_ssids;
  bool require_network_identity = false;
  bool pause_on_network_change = false;
  NetworkPolicyDisallowedAction disallowed_action = NetworkPolicyDisallowedAction::Skip;
  bool operator==(const BackupNetworkPolicy&) const = default;
};

const record::RecordCodec<BackupNetworkPolicy>& record_codec(record::tag<BackupNetworkPolicy>);

}  // namespace bk::destination
