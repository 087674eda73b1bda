// The destination record: the reading rules of the tagged form and of every
// kind, the exact written text (compact and pretty, which key the cache of
// open repositories), omissions, derived write protection and redaction.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/destination/destination.hpp"
#include "engine/record/record.hpp"

namespace bk::destination {
namespace {

struct Case {
  std::string input;
  std::string expected;  // the compact text written back, or the error text
};

std::string outcome(const Result<Destination>& r) { return r ? serialize_destination(*r) : r.error().text(); }

// Reads from text and from a parsed value; both must agree.
void check_cases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    std::string from_text = outcome(deserialize_destination(c.input));
    EXPECT_EQ(from_text, c.expected) << c.input;
    auto value = nlohmann::json::parse(c.input, nullptr, false);
    if (!value.is_discarded()) {
      EXPECT_EQ(outcome(parse_destination_json(value)), from_text) << "value: " << c.input;
    }
  }
}

const std::string kUnknownKind = "destination missing or unknown `kind`";

TEST(DestinationReading, TagAndLocalKind) {
  check_cases({
      {R"("/srv/backups")", R"({"kind":"local","path":"/srv/backups"})"},
      {R"({"kind":"local","path":"D:\\Backups","filesystem_id":"vol-1","x":1})",
       R"({"kind":"local","path":"D:\\Backups","filesystem_id":"vol-1"})"},
      {R"({"kind":"local","path":"/a","filesystem_id":7})", R"({"kind":"local","path":"/a"})"},
      {R"({"kind":"local","path":"/a","filesystem_id":null})", R"({"kind":"local","path":"/a"})"},
      {R"({"kind":"local"})", "local destination missing path"},
      {R"({"kind":"local","path":5})", "local destination missing path"},
      {R"({"kind":"Local","path":"/a"})", kUnknownKind},
      {R"({"kind":"s3","path":"/a"})", kUnknownKind},
      {R"({"kind":1,"path":"/a"})", kUnknownKind},
      {R"({"path":"/a"})", kUnknownKind},
      {"{}", kUnknownKind},
      {R"(["local","/a"])", kUnknownKind},
      {"5", kUnknownKind},
      {"null", kUnknownKind},
      // The text is read as a generic value first: a repeated key keeps its later value.
      {R"({"kind":"s3","path":"/a","kind":"local","path":"/b"})", R"({"kind":"local","path":"/b"})"},
      {R"({"kind":"local","path":"/a"} x)", "trailing characters at line 1 column 30"},
  });
}

TEST(DestinationReading, CloudKindAndWriteProtectionDays) {
  const std::string base = R"("kind":"cloud","provider":"s3","endpoint":"e","region":"r","bucket":"b","credentials_ref":"c")";
  auto with = [&](std::string more) { return "{" + base + more + "}"; };
  const std::string written = R"({"kind":"cloud","provider":"s3","endpoint":"e","region":"r","bucket":"b","prefix":"",)"
                              R"("credentials_ref":"c"})";
  const std::string lock14 = R"(,"immutability":{"enabled":true,"mode":"compliance","retention_days":14})";
  check_cases({
      {with(""), written},
      {with(R"(,"bucket_id":null,"storage_class":null,"network_policy":null)"), written},
      {with(R"(,"write_protection_days":30)"), written},
      {with(R"(,"write_protection_days":0)"), written},
      {with(R"(,"write_protection_days":4294967296)"), "invalid value: integer `4294967296`, expected u32"},
      {with(R"(,"write_protection_days":-1)"), "invalid value: integer `-1`, expected u32"},
      {with(lock14),
       R"({"kind":"cloud","provider":"s3","endpoint":"e","region":"r","bucket":"b","prefix":"","credentials_ref":"c",)"
       R"("immutability":{"enabled":true,"mode":"compliance","retention_days":14,"warnings":[],"blockers":[]},)"
       R"("write_protection_days":14})"},
      {with(R"(,"immutability":{})"),
       R"({"kind":"cloud","provider":"s3","endpoint":"e","region":"r","bucket":"b","prefix":"","credentials_ref":"c",)"
       R"("immutability":{"warnings":[],"blockers":[]}})"},
      {R"({"kind":"cloud","provider":"s3","endpoint":"e","region":"r","bucket":"b"})", "missing field `credentials_ref`"},
      {with(R"(,"credentials_ref":null)"), "invalid type: null, expected a string"},
      {with(R"(,"prefix":null)"), "invalid type: null, expected a string"},
      {with(R"(,"immutability":{"warnings":null})"), "invalid type: null, expected a sequence"},
  });

  struct DaysCase {
    std::string provider;
    std::string immutability;
    std::optional<std::uint32_t> days;
  };
  std::vector<DaysCase> days = {
      {" s3 ", R"({"enabled":true,"mode":"compliance","retention_days":14})", 14},
      {"generic_s3_compatible", R"({"enabled":true,"mode":"compliance","retention_days":90})", 90},
      {"\\tb2_native ", R"({"enabled":true,"mode":"compliance","retention_days":30})", std::nullopt},
      {"gcs_native", R"({"enabled":true,"mode":"compliance","retention_days":30})", std::nullopt},
      {"s3", R"({"enabled":true,"mode":"compliance","retention_days":60})", std::nullopt},
      {"s3", R"({"enabled":true,"mode":"compliance","retention_days":45})", std::nullopt},
      {"s3", R"({"enabled":false,"mode":"compliance","retention_days":30})", std::nullopt},
      {"s3", R"({"mode":"compliance","retention_days":30})", std::nullopt},
      {"s3", R"({"enabled":true,"mode":"governance","retention_days":30})", std::nullopt},
      // Write protection is read from `mode`; `retention_mode` alone does not count.
      {"s3", R"({"enabled":true,"retention_mode":"compliance","retention_days":30})", std::nullopt},
      {"s3", R"({"enabled":true,"mode":"compliance"})", std::nullopt},
  };
  for (const auto& d : days) {
    std::string text = R"({"kind":"cloud","provider":")" + d.provider +
                       R"(","endpoint":"e","region":"r","bucket":"b","credentials_ref":"c","write_protection_days":7,)"
                       R"("immutability":)" + d.immutability + "}";
    auto r = deserialize_destination(text);
    ASSERT_TRUE(r) << text << r.error().text();
    EXPECT_EQ(std::get<CloudDestination>(r->value).write_protection_days, d.days) << text;
  }
}

TEST(DestinationReading, NetworkShareKind) {
  const std::string minimal_out = R"({"kind":"network_share","protocol":"smb","url":"smb://nas/share",)"
                                  R"("connection_policy":{"reconnect_before_use":true,)"
                                  R"("fail_closed_on_missing_mount":true,"allow_guest":false}})";
  check_cases({
      {R"({"kind":"network_share","protocol":"smb","url":"smb://nas/share"})", minimal_out},
      {R"({"kind":"network_share","protocol":"smb","url":" smb://bob:hunter2@nas/share ","display_name":null,)"
       R"("behavior_profile":null,"connection_policy":{}})",
       minimal_out},
      {R"({"kind":"network_share","protocol":"smb","url":"smb://nas/share?token=abc&x=1","credentials_ref":"cr",)"
       R"("connection_policy":{"allow_guest":true,"preferred_mount_root":"Z:"},"behavior_profile":{}})",
       R"({"kind":"network_share","protocol":"smb","url":"smb://nas/share?token=<redacted>&x=1","credentials_ref":"cr",)"
       R"("connection_policy":{"reconnect_before_use":true,"fail_closed_on_missing_mount":true,"allow_guest":true,)"
       R"("preferred_mount_root":"Z:"},"behavior_profile":{"warnings":[]}})"},
      {R"({"kind":"network_share","protocol":"smb","url":"u","connection_policy":[false,false,true,null],)"
       R"("behavior_profile":{"atomic_rename":false,"smb_version":"3.1.1","warnings":["slow"]}})",
       R"({"kind":"network_share","protocol":"smb","url":"u","connection_policy":{"reconnect_before_use":false,)"
       R"("fail_closed_on_missing_mount":false,"allow_guest":true},"behavior_profile":{"atomic_rename":false,)"
       R"("smb_version":"3.1.1","warnings":["slow"]}})"},
      {R"({"kind":"network_share","protocol":"smb","url":"u","connection_policy":null})",
       "invalid type: null, expected struct NetworkShareConnectionPolicy"},
      {R"({"kind":"network_share","protocol":"smb","url":"u","connection_policy":{"allow_guest":null}})",
       "invalid type: null, expected a boolean"},
      {R"({"kind":"network_share","protocol":"SMB","url":"u"})", "unknown variant `SMB`, expected `smb`"},
      {R"({"kind":"network_share","url":"u"})", "missing field `protocol`"},
      {R"({"kind":"network_share","protocol":"smb"})", "missing field `url`"},
      {R"({"kind":"network_share","protocol":"smb","url":"u","behavior_profile":{"small_probe_bytes":-1}})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"kind":"network_share","protocol":"smb","url":"u","behavior_profile":{"small_probe_bytes":1.5}})",
       "invalid type: floating point `1.5`, expected u64"},
  });
}

TEST(DestinationReading, ConsumerCloudRemoteSshAndDiskImageKinds) {
  check_cases({
      {R"({"kind":"consumer_cloud","provider":"gdrive","credentials_ref":"c"})",
       R"({"kind":"consumer_cloud","provider":"gdrive","root":"","credentials_ref":"c"})"},
      {R"({"kind":"consumer_cloud","provider":"GDrive","credentials_ref":"c"})",
       "unknown variant `GDrive`, expected one of `webdav`, `gdrive`, `dropbox`, `onedrive`, `box`, `pcloud`"},
      {R"({"kind":"consumer_cloud","provider":"webdav","endpoint":"https://dav","root":"r","credentials_ref":"c",)"
       R"("display_name":"d","network_policy":{}})",
       R"({"kind":"consumer_cloud","provider":"webdav","endpoint":"https://dav","root":"r","credentials_ref":"c",)"
       R"("display_name":"d","network_policy":{"enabled":false,"avoid_metered":false,"avoid_limited_connectivity":false,)"
       R"("ethernet_only":false,"allowed_wifi_ssids":[],"blocked_wifi_ssids":[],"require_network_identity":false,)"
       R"("pause_on_network_change":false,"disallowed_action":"skip"}})"},
      {R"({"kind":"remote_ssh","endpoint":"host:22"})",
       R"({"kind":"remote_ssh","profile":"sftp","endpoint":"host:22","root":"","known_hosts_strategy":"strict"})"},
      {R"({"kind":"remote_ssh","profile":"remote_mac","endpoint":"h","user":"u","root":"/r","key_path":"/k",)"
       R"("known_hosts_strategy":"add","display_name":"d"})",
       R"({"kind":"remote_ssh","profile":"remote_mac","endpoint":"h","user":"u","root":"/r","key_path":"/k",)"
       R"("known_hosts_strategy":"add","display_name":"d"})"},
      {R"({"kind":"remote_ssh","endpoint":"h","known_hosts_strategy":"Strict"})",
       "unknown variant `Strict`, expected one of `strict`, `accept`, `add`"},
      {R"({"kind":"remote_ssh","endpoint":"h","root":null})", "invalid type: null, expected a string"},
      {R"({"kind":"remote_ssh","profile":"SFTP","endpoint":"h"})",
       "unknown variant `SFTP`, expected `sftp` or `remote_mac`"},
      {R"({"kind":"remote_ssh","root":"/r"})", "missing field `endpoint`"},
      {R"({"kind":"disk_image","image_path":"/i.vhdx","mount_policy":"manual"})",
       R"({"kind":"disk_image","image_path":"/i.vhdx"})"},
      {R"({"kind":"disk_image","image_path":"/i.vhdx","mount_policy":"attach_before_use"})",
       R"({"kind":"disk_image","image_path":"/i.vhdx","mount_policy":"attach_before_use"})"},
      {R"({"kind":"disk_image","image_path":"/i.vhdx","mount_policy":"always"})",
       "unknown variant `always`, expected one of `manual`, `attach_before_use`, "
       "`attach_before_use_and_detach_after_scheduled_run`"},
  });
}

// A secret the input carried in the wrong place is not repeated by the error.
TEST(DestinationReading, ErrorsDoNotRepeatSecrets) {
  for (std::string text : {
           R"({"kind":"network_share","protocol":"smb://bob:hunter2@nas/share","url":"u"})",
           R"({"kind":"network_share","protocol":"smb","url":"u","connection_policy":"smb://bob:hunter2@nas"})",
           R"({"kind":"remote_ssh","endpoint":"h","profile":"x?token=hunter2"})",
       }) {
    auto r = deserialize_destination(text);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().text().find("hunter2"), std::string::npos) << r.error().text();
  }
}

Destination every_member_share() {
  NetworkShareDestination share;
  share.url = "smb://bob:pw@nas/share?password=x";
  share.display_name = "NAS";
  share.mount_path = "Z:";
  share.resolved_path = "\\\\nas\\share";
  share.credentials_ref = "share-cred";
  share.connection_policy.preferred_mount_root = "C:\\mnt";
  NetworkShareBehaviorProfile profile;
  profile.atomic_rename = true;
  profile.measured_write_bytes_per_second = 1000;
  profile.smb_session_reconnect_count = 0;
  share.behavior_profile = profile;
  return Destination{share};
}

// The exact text of each kind: it is compared and used as a cache key.
TEST(DestinationWriting, GoldenTexts) {
  CloudDestination cloud{"s3", "https://s3.example", "eu", "bkt", "id-1", "pre", "GLACIER", "cred-ref",
                         DestinationImmutability{}, 30, BackupNetworkPolicy{}};
  cloud.immutability->enabled = true;
  cloud.immutability->mode = "compliance";
  cloud.immutability->retention_days = 30;
  cloud.immutability->warnings = {"w"};
  cloud.network_policy->allowed_wifi_ssids = {"home"};
  cloud.network_policy->disallowed_action = NetworkPolicyDisallowedAction::Pause;
  struct Golden {
    Destination destination;
    std::string text;
  };
  std::vector<Golden> golden = {
      {Destination{LocalDestination{"/srv/b", "fs"}}, R"({"kind":"local","path":"/srv/b","filesystem_id":"fs"})"},
      {Destination{cloud},
       R"({"kind":"cloud","provider":"s3","endpoint":"https://s3.example","region":"eu","bucket":"bkt",)"
       R"("bucket_id":"id-1","prefix":"pre","storage_class":"GLACIER","credentials_ref":"cred-ref",)"
       R"("immutability":{"enabled":true,"mode":"compliance","retention_days":30,"warnings":["w"],"blockers":[]},)"
       R"("write_protection_days":30,"network_policy":{"enabled":false,"avoid_metered":false,)"
       R"("avoid_limited_connectivity":false,"ethernet_only":false,"allowed_wifi_ssids":["home"],)"
       R"("blocked_wifi_ssids":[],"require_network_identity":false,"pause_on_network_change":false,)"
       R"("disallowed_action":"pause"}})"},
      {Destination{ConsumerCloudDestination{ConsumerCloudProvider::Pcloud, std::nullopt, "", "r", std::nullopt,
                                            std::nullopt}},
       R"({"kind":"consumer_cloud","provider":"pcloud","root":"","credentials_ref":"r"})"},
      {every_member_share(),
       R"({"kind":"network_share","protocol":"smb","url":"smb://nas/share?password=<redacted>","display_name":"NAS",)"
       R"("mount_path":"Z:","resolved_path":"\\\\nas\\share","credentials_ref":"share-cred",)"
       R"("connection_policy":{"reconnect_before_use":true,"fail_closed_on_missing_mount":true,"allow_guest":false,)"
       R"("preferred_mount_root":"C:\\mnt"},"behavior_profile":{"atomic_rename":true,)"
       R"("measured_write_bytes_per_second":1000,"smb_session_reconnect_count":0,"warnings":[]}})"},
      {Destination{RemoteSshDestination{RemoteSshProfile::Sftp, "h", "u", "", std::nullopt,
                                        RemoteSshKnownHostsStrategy::Accept, std::nullopt, std::nullopt}},
       R"({"kind":"remote_ssh","profile":"sftp","endpoint":"h","user":"u","root":"","known_hosts_strategy":"accept"})"},
      {Destination{DiskImageDestination{"/i.vhdx", "/mnt/i", "VOL", "Disk", "fs",
                                        DiskImageMountPolicy::AttachBeforeUseAndDetachAfterScheduledRun}},
       R"({"kind":"disk_image","image_path":"/i.vhdx","mount_path":"/mnt/i","volume_name":"VOL","display_name":"Disk",)"
       R"("filesystem_id":"fs","mount_policy":"attach_before_use_and_detach_after_scheduled_run"})"},
  };
  for (const auto& g : golden) {
    EXPECT_EQ(serialize_destination(g.destination), g.text);
    // Reading the text back gives the same text again.
    auto back = deserialize_destination(g.text);
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(serialize_destination(*back), g.text);
    // The pretty text has the same keys in the same order.
    auto pretty = deserialize_destination(serialize_destination(g.destination, record::Layout::Pretty));
    ASSERT_TRUE(pretty);
    EXPECT_EQ(serialize_destination(*pretty), g.text);
  }
  EXPECT_EQ(serialize_destination(Destination{RemoteSshDestination{RemoteSshProfile::RemoteMac, "h"}},
                                  record::Layout::Pretty),
            "{\n  \"kind\": \"remote_ssh\",\n  \"profile\": \"remote_mac\",\n  \"endpoint\": \"h\",\n"
            "  \"root\": \"\",\n  \"known_hosts_strategy\": \"strict\"\n}");
  // As a parsed value the keys are sorted and the share address is redacted too.
  EXPECT_EQ(record::to_json_value(every_member_share()).dump().find("bob"), std::string::npos);
  EXPECT_EQ(record::to_json_value(Destination{LocalDestination{"/a", std::nullopt}}).dump(),
            R"({"kind":"local","path":"/a"})");
}

// A record that holds a destination reads it inside its own reading.
struct Holder {
  std::string name;
  Destination destination;
  std::optional<RemoteSshSource> remote_ssh_source;
};

inline auto describe(record::tag<Holder>) {
  using namespace bk::record;
  return record<Holder>("Holder", field("name", &Holder::name), field("destination", &Holder::destination),
                        field("remote_ssh_source", &Holder::remote_ssh_source));
}

TEST(DestinationInsideRecords, ReadsAndWritesInPlace) {
  auto r = record::from_json<Holder>(
      R"({"name":"n","destination":{"kind":"local","path":"/a","path":"/b"},)"
      R"("remote_ssh_source":{"endpoint":"h","network_policy":{"enabled":true}}})");
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(record::to_json(*r),
            R"({"name":"n","destination":{"kind":"local","path":"/b"},)"
            R"("remote_ssh_source":{"profile":"sftp","endpoint":"h","root":"","known_hosts_strategy":"strict"}})");
  auto bad = record::from_json<Holder>(R"({"name":"n","destination":{"kind":"x"},"remote_ssh_source":null})");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "destination missing or unknown `kind` at line 1 column 38");
  auto none = record::from_json<Holder>(R"({"name":"n","destination":"/p","remote_ssh_source":null})");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->remote_ssh_source);
  auto value = record::from_json_value<Holder>(nlohmann::json::parse(
      R"({"name":"n","destination":{"kind":"network_share","protocol":"smb","url":"smb://a:b@h/s"},)"
      R"("remote_ssh_source":null})"));
  ASSERT_TRUE(value);
  EXPECT_EQ(std::get<NetworkShareDestination>(value->destination.value).url, "smb://h/s");
}

TEST(NetworkPolicy, DefaultsAndActions) {
  auto empty = record::from_json<BackupNetworkPolicy>("{}");
  ASSERT_TRUE(empty);
  EXPECT_EQ(record::to_json(*empty),
            R"({"enabled":false,"avoid_metered":false,"avoid_limited_connectivity":false,"ethernet_only":false,)"
            R"("allowed_wifi_ssids":[],"blocked_wifi_ssids":[],"require_network_identity":false,)"
            R"("pause_on_network_change":false,"disallowed_action":"skip"})");
  auto bad = record::from_json<BackupNetworkPolicy>(R"({"disallowed_action":"stop"})");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(),
            "unknown variant `stop`, expected one of `skip`, `pause`, `cancel` at line 1 column 27");
}

}  // namespace
}  // namespace bk::destination
