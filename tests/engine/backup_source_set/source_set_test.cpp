// Source sets and roots: defaults and omissions, platform identities,
// exclusion policies, parsed values, and the frozen compact text that is
// digested to notice a changed set.

#include <gtest/gtest.h>

#include "engine/backup_source_set/source_set.hpp"
#include "support/record_cases.hpp"

namespace bk::backup_source_set {
namespace {

using test::check_record_cases;

const std::string kBareRoot =
    R"({"id":"r","display_label":"Docs","root_path":"C:\\Docs","platform_kind":"custom_folder","missing_policy":"fail_run","restore_prefix_policy":"source_label"})";

TEST(BackupSourceRoot, Forms) {
  check_record_cases<BackupSourceRoot>({
      {R"({"id":"r","display_label":"Docs","root_path":"C:\\Docs"})", kBareRoot},
      {R"({"root_path":"C:\\Docs","id":"r","display_label":"Docs","platform_identity":null,"remote_ssh_source":null,)"
       R"("source_consistency_preference":null,"exclusion_policy":null,"unknown":[{}]})",
       kBareRoot},
      {R"({"id":"r"})", "missing field `display_label` at line 1 column 10"},
      {R"({"id":"r","display_label":"Docs","root_path":"p","missing_policy":null})", "expected value at line 1 column 67"},
      {R"({"id":"r","display_label":"Docs","root_path":"p","source_consistency_preference":"Live"})",
       "unknown variant `Live`, expected one of `auto`, `live`, `apfs_snapshot` at line 1 column 87"},
      {R"({"id":"r","display_label":"Docs","root_path":"p","platform_kind":"usb"})",
       "unknown variant `usb`, expected one of `home`, `fixed_drive`, `external_drive`, `network_mount`, `removable`, "
       "`custom_folder` at line 1 column 70"},
      {R"({"id":"r","display_label":"Docs","root_path":"p","source_consistency_preference":"auto","platform_identity":{"unc_share":"\\\\nas\\share"}})",
       R"({"id":"r","display_label":"Docs","root_path":"p","platform_kind":"custom_folder","platform_identity":{"unc_share":"\\\\nas\\share"},"missing_policy":"fail_run","source_consistency_preference":"auto","restore_prefix_policy":"source_label"})"},
      {R"({"id":"r","display_label":"Docs","root_path":"p","remote_ssh_source":{"endpoint":"host:22"}})",
       R"({"id":"r","display_label":"Docs","root_path":"p","platform_kind":"custom_folder","remote_ssh_source":{"profile":"sftp","endpoint":"host:22","root":"","known_hosts_strategy":"strict"},"missing_policy":"fail_run","restore_prefix_policy":"source_label"})"},
      {R"({"id":"r","display_label":"Docs","root_path":"p","remote_ssh_source":{"user":"u"}})",
       "missing field `endpoint` at line 1 column 81"},
      {R"(["r","Docs","C:\\Docs"])", kBareRoot},
      {R"(["r","Docs"])", "invalid length 2, expected struct BackupSourceRoot with 10 elements at line 1 column 12"},
      {R"(["r","Docs","p","home",null,null,"warn",null,"none",null,1])", "trailing characters at line 1 column 58"},
  });
}

TEST(BackupSourceRoot, ParsedValuesReadAlike) {
  test::check_value_round_trips<BackupSourceRoot>(
      {R"({"id":"r","display_label":"Docs","root_path":"C:\\Docs"})",
       R"({"id":"r","display_label":"D","root_path":"p","missing_policy":{"warn":null},"platform_identity":{}})",
       R"(["r","D","p","removable",{"volume_serial":"1"},null,"skip_root","live","source_id"])"});
  auto null_policy = record::from_json_value<BackupSourceRoot>(
      nlohmann::json::parse(R"({"id":"r","display_label":"D","root_path":"p","missing_policy":null})"));
  EXPECT_EQ(null_policy.error().text(), "invalid type: null, expected string or map");
  auto number = record::from_json_value<BackupSourceRoot>(
      nlohmann::json::parse(R"({"id":"r","display_label":"D","root_path":"p","platform_kind":5})"));
  EXPECT_EQ(number.error().text(), "invalid type: integer `5`, expected string or map");
}

TEST(BackupSourcePlatformIdentity, Forms) {
  check_record_cases<BackupSourcePlatformIdentity>({
      {"{}", "{}"},
      {"[]", "{}"},
      {R"({"filesystem_type":"NTFS","volume_serial":"1234-ABCD"})", R"({"volume_serial":"1234-ABCD","filesystem_type":"NTFS"})"},
      {R"({"volume_uuid":null,"device_id":"","x":1})", R"({"device_id":""})"},
      {R"({"volume_serial":"a","volume_serial":"a"})", "duplicate field `volume_serial` at line 1 column 36"},
      {R"({"mount_id":7})", "invalid type: integer `7`, expected a string at line 1 column 13"},
      {R"([null,"s"])", R"({"volume_serial":"s"})"},
      {R"([null,null,null,null,null,null,null])", "trailing characters at line 1 column 32"},
  });
}

TEST(BackupExclusionPolicy, Forms) {
  const std::string minimal = R"({"enabled":true,"presets":["cache_dirs"],"custom_patterns":[]})";
  check_record_cases<BackupExclusionPolicy>({
      {minimal,
       R"({"enabled":true,"presets":["cache_dirs"],"custom_patterns":[],"include_patterns":[],"honor_os_backup_exclusions":false,"cloud_placeholder_mode":"warn_only","evict_materialized_cloud_placeholders":false})"},
      {R"({"enabled":false,"presets":["temp_dirs","recycle_bin","downloads","windows_update_cache"],"custom_patterns":["*.tmp"],"include_patterns":["keep/**"],"honor_os_backup_exclusions":true,"ignore_os_backup_exclusions":true,"cloud_placeholder_mode":"materialize_for_backup","evict_materialized_cloud_placeholders":true})",
       R"({"enabled":false,"presets":["temp_dirs","recycle_bin","downloads","windows_update_cache"],"custom_patterns":["*.tmp"],"include_patterns":["keep/**"],"honor_os_backup_exclusions":true,"ignore_os_backup_exclusions":true,"cloud_placeholder_mode":"materialize_for_backup","evict_materialized_cloud_placeholders":true})"},
      {R"({"enabled":true,"custom_patterns":[]})", "missing field `presets` at line 1 column 37"},
      {R"({"enabled":true,"presets":["tmp"],"custom_patterns":[]})",
       "unknown variant `tmp`, expected one of `cache_dirs`, `temp_dirs`, `recycle_bin`, `downloads`, "
       "`windows_update_cache` at line 1 column 32"},
      {R"({"enabled":true,"presets":[],"custom_patterns":[],"include_patterns":null})",
       "invalid type: null, expected a sequence at line 1 column 73"},
      {R"([true,[],[],[],false,false,"warn_only",false,1])", "trailing characters at line 1 column 46"},
      {R"([true,[]])", "invalid length 2, expected struct BackupExclusionPolicy with 8 elements at line 1 column 9"},
  });
}

TEST(BackupSourceSet, Forms) {
  check_record_cases<BackupSourceSet>({
      {R"({"id":"s"})", R"({"id":"s","roots":[],"capture_ntfs_permissions":false})"},
      {"{}", "missing field `id` at line 1 column 2"},
      {R"({"roots":[]})", "missing field `id` at line 1 column 12"},
      {R"({"id":null})", "invalid type: null, expected a string at line 1 column 10"},
      {R"({"id":"s","roots":null})", "invalid type: null, expected a sequence at line 1 column 22"},
      {R"({"id":"s","roots":[],"roots":[]})", "duplicate field `roots` at line 1 column 28"},
      {R"({"id":"s","roots":[{"id":"r"}]})", "missing field `display_label` at line 1 column 29"},
      {"[]", "invalid length 0, expected struct BackupSourceSet with 3 elements at line 1 column 2"},
      {R"(["s"])", R"({"id":"s","roots":[],"capture_ntfs_permissions":false})"},
      {R"(["s",[],true,1])", "trailing characters at line 1 column 14"},
  });
}

BackupSourceSet full_set() {
  BackupSourceSet set;
  set.id = "set-1";
  set.capture_ntfs_permissions = true;
  BackupSourceRoot docs;
  docs.id = "root-docs";
  docs.display_label = "Documents \"mine\"";
  docs.root_path = "C:\\Users\\Ann\\Documents";
  docs.platform_kind = BackupSourcePlatformKind::Home;
  docs.platform_identity = BackupSourcePlatformIdentity{std::nullopt, "1234-ABCD", std::nullopt, std::nullopt,
                                                        std::nullopt, "NTFS"};
  docs.exclusion_policy = BackupExclusionPolicy{true, {ExclusionPreset::CacheDirs}, {"*.tmp"}, {}, true, false,
                                                CloudPlaceholderMode::MaterializeForBackup, false};
  BackupSourceRoot remote;
  remote.id = "root-mac";
  remote.display_label = "Mac";
  remote.root_path = "ssh://mac";
  remote.remote_ssh_source = destination::RemoteSshSource{destination::RemoteSshProfile::RemoteMac, "mac.local:22", "ann",
                                                          "/Users/ann", std::nullopt,
                                                          destination::RemoteSshKnownHostsStrategy::Add, std::nullopt};
  remote.missing_policy = BackupSourceMissingPolicy::Warn;
  remote.source_consistency_preference = BackupSourceConsistencyPreference::ApfsSnapshot;
  remote.restore_prefix_policy = BackupSourceRestorePrefixPolicy::None;
  set.roots = {docs, remote};
  return set;
}

TEST(BackupSourceSet, CompactTextIsFrozen) {
  // Digested to notice a changed set: these bytes must not change.
  EXPECT_EQ(source_set_compact_text(full_set()),
            R"({"id":"set-1","roots":[{"id":"root-docs","display_label":"Documents \"mine\"",)"
            R"("root_path":"C:\\Users\\Ann\\Documents","platform_kind":"home","platform_identity":)"
            R"({"volume_serial":"1234-ABCD","filesystem_type":"NTFS"},"missing_policy":"fail_run",)"
            R"("restore_prefix_policy":"source_label","exclusion_policy":{"enabled":true,"presets":["cache_dirs"],)"
            R"("custom_patterns":["*.tmp"],"include_patterns":[],"honor_os_backup_exclusions":true,)"
            R"("cloud_placeholder_mode":"materialize_for_backup","evict_materialized_cloud_placeholders":false}},)"
            R"({"id":"root-mac","display_label":"Mac","root_path":"ssh://mac","platform_kind":"custom_folder",)"
            R"("remote_ssh_source":{"profile":"remote_mac","endpoint":"mac.local:22","user":"ann","root":"/Users/ann",)"
            R"("known_hosts_strategy":"add"},"missing_policy":"warn","source_consistency_preference":"apfs_snapshot",)"
            R"("restore_prefix_policy":"none"}],"capture_ntfs_permissions":true})");
  // Equal sets give equal bytes, whatever order their text came in.
  std::string text = source_set_compact_text(full_set());
  auto reread = record::from_json_value<BackupSourceSet>(nlohmann::json::parse(text));
  ASSERT_TRUE(reread);
  EXPECT_EQ(source_set_compact_text(*reread), text);
  BackupSourceSet defaults;
  EXPECT_EQ(source_set_compact_text(defaults), R"({"id":"source-set-default","roots":[],"capture_ntfs_permissions":false})");
}

}  // namespace
}  // namespace bk::backup_source_set
