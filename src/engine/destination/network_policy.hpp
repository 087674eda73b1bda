#pragma once
// On which networks a backup or copy may use the network, and what happens when
// the current network is not allowed. Every key is always written; every key may
// be missing when read.

#include <string>
#include <vector>

#include "engine/record/describe.hpp"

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

inline auto describe(record::tag<BackupNetworkPolicy>) {
  using namespace bk::record;
  using P = BackupNetworkPolicy;
  return record<P>("BackupNetworkPolicy", field("enabled", &P::enabled).or_default(),
                   field("avoid_metered", &P::avoid_metered).or_default(),
                   field("avoid_limited_connectivity", &P::avoid_limited_connectivity).or_default(),
                   field("ethernet_only", &P::ethernet_only).or_default(),
                   field("allowed_wifi_ssids", &P::allowed_wifi_ssids).or_default(),
                   field("blocked_wifi_ssids", &P::blocked_wifi_ssids).or_default(),
                   field("require_network_identity", &P::require_network_identity).or_default(),
                   field("pause_on_network_change", &P::pause_on_network_change).or_default(),
                   field("disallowed_action", &P::disallowed_action).or_value(NetworkPolicyDisallowedAction::Skip));
}

}  // namespace bk::destination
