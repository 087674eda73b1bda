#include "engine/destination/network_policy.hpp"

#include "engine/record/describe.hpp"

namespace bk::destination {

auto describe(record::tag<BackupNetworkPolicy>) {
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

const record::RecordCodec<BackupNetworkPolicy>& record_codec(record::tag<BackupNetworkPolicy>) {
  return record::described_codec<BackupNetworkPolicy>();
}

}  // namespace bk::destination
