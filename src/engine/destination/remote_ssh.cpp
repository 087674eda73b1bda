#include "engine/destination/remote_ssh.hpp"

#include "engine/destination/destination_kinds.hpp"
#include "engine/record/describe.hpp"

namespace bk::destination {
namespace {

// The seven fields the source and the destination share, in their order.
template <class R>
auto remote_ssh_fields() {
  using namespace bk::record;
  return std::make_tuple(field("profile", &R::profile).or_value(RemoteSshProfile::Sftp),
                         field("endpoint", &R::endpoint), field("user", &R::user).omit_when_absent(),
                         field("root", &R::root).or_default(), field("key_path", &R::key_path).omit_when_absent(),
                         field("known_hosts_strategy", &R::known_hosts_strategy)
                             .or_value(RemoteSshKnownHostsStrategy::Strict),
                         field("display_name", &R::display_name).omit_when_absent());
}

}  // namespace

auto describe(record::tag<RemoteSshSource>) {
  return std::apply([](auto... f) { return record::record<RemoteSshSource>("RemoteSshSource", f...); },
                    remote_ssh_fields<RemoteSshSource>());
}

auto describe(record::tag<RemoteSshDestination>) {
  return std::apply(
      [](auto... f) {
        return record::record<RemoteSshDestination>(
            "RemoteSshDestination", f...,
            record::field("network_policy", &RemoteSshDestination::network_policy).omit_when_absent());
      },
      remote_ssh_fields<RemoteSshDestination>());
}

const record::RecordCodec<RemoteSshSource>& record_codec(record::tag<RemoteSshSource>) {
  return record::described_codec<RemoteSshSource>();
}
const record::RecordCodec<RemoteSshDestination>& record_codec(record::tag<RemoteSshDestination>) {
  return record::described_codec<RemoteSshDestination>();
}

}  // namespace bk::destination
