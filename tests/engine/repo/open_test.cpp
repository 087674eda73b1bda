#include "engine/repo/open.hpp"

#include <gtest/gtest.h>

#include "engine/backend/memory_backend.hpp"
#include "engine/crypto/key_file_local.hpp"
#include "engine/crypto/unlock.hpp"
#include "engine/record/record.hpp"
#include "engine/repo/config_access.hpp"
#include "engine/repo/layout.hpp"
#include "engine/repo/local_setup.hpp"
#include "engine/repo/locate.hpp"
#include "engine/repo/saved_folders.hpp"
#include "repo_fixture.hpp"
#include "support/byte_text.hpp"
#include "support/child_process.hpp"

namespace bk::repo {
namespace {

using testing::make_repository;
using testing::RepoWorld;
namespace fs = std::filesystem;
using destination::Destination;

Destination local(const fs::path& path, std::optional<std::string> volume = std::nullopt) {
  return Destination{destination::LocalDestination{path.string(), std::move(volume)}};
}

std::string error_of(const Result<Repo>& r) { return r ? "opened " + r->root.string() : r.error().to_string(); }

using bk::test::bytes_of;

TEST(OpenRepository, FirstOpenMakesAPlainRepositoryThatAnotherProcessOpensAgain) {
  RepoWorld world("PC");
  fs::path root = world.folder("dest");
  fs::path id_file = world.dir / "lineage.txt";
  test::Child child([&] {
    auto repo = open_repository_at_destination(world.context(), local(root));
    if (!repo || !repo->config || !repo->config->lineage_id) return 1;
    test::write_file(id_file, *repo->config->lineage_id);
    return 0;
  });
  ASSERT_EQ(child.wait(), 0);

  fs::path container = root / "BrightKeeper" / "PC.bkeeper";
  auto reopened = open_repository_at_destination(world.context(), local(root));
  ASSERT_TRUE(reopened) << reopened.error().to_string();
  EXPECT_EQ(reopened->root, container);
  EXPECT_EQ(reopened->config->lineage_id, test::read_file(id_file));
  EXPECT_EQ(reopened->config->version, 3u);
  EXPECT_FALSE(reopened->encrypted);
  for (std::string_view folder : kSkeletonFolders) EXPECT_TRUE(fs::is_directory(container / folder)) << folder;
  EXPECT_EQ(test::read_file(container / "config.json"), repo_config_text(*reopened->config));
  EXPECT_EQ(saved_backup_folder_for_local_path(platform::default_file_system(), root), "PC");

  // The store view writes through one local back end shared by every view.
  store::RepoStore a = repository_store(*reopened), b = repository_store(*reopened);
  EXPECT_EQ(a.storage_identity(), b.storage_identity());
  EXPECT_FALSE(a.read_only_reason);
  ASSERT_TRUE(store::write_repository_object(a, "markers/x.json", bytes_of("{}")));
  EXPECT_TRUE(fs::exists(container / "markers" / "x.json"));
}

TEST(OpenRepository, NewerDamagedAndOlderConfigurationsAreToldApart) {
  RepoWorld world("PC");
  fs::path root = world.folder("dest");
  make_repository(root, "PC");
  struct Case {
    std::string doc;
    ErrorKind kind;
  };
  for (const Case& c :
       {Case{R"({"version":4,"machine_name":"PC","hash_algo":"blake3","created":"x"})", ErrorKind::NeedsUpdate},
        Case{R"({"version":3,"machine_name":"PC","hash_algo":"blake3","created":"2025-03-01T10:20:30Z","future":1})",
             ErrorKind::NeedsUpdate},
        Case{R"({"version":3,"machine_name":"PC","hash_algo":"blake3","created":"2025-03-01T10:20:30Z")",
             ErrorKind::RepoCorrupt},
        Case{"", ErrorKind::RepoCorrupt}}) {
    test::write_file(root / "config.json", c.doc);
    auto opened = open_repository_at_destination(world.context(), local(root));
    ASSERT_FALSE(opened) << c.doc;
    EXPECT_TRUE(opened.error().is_user(c.kind)) << c.doc << " -> " << opened.error().debug_string();
  }
  // Nothing was replaced: the damaged file is still there.
  EXPECT_EQ(test::read_file(root / "config.json"), "");

  RepoConfig v1 = testing::sample_config("PC");
  v1.version = 1;
  v1.lineage_id.reset();
  test::write_file(root / "config.json", repo_config_text(v1));
  auto old = open_repository_at_destination(world.context(), local(root));
  ASSERT_TRUE(old) << old.error().to_string();
  store::RepoStore view = repository_store(*old);
  auto refused = store::write_repository_object(view, "snapshots/a.json", bytes_of("x"));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is_user(ErrorKind::RepoReadOnly));
  EXPECT_EQ(refused.error().to_string(), kOlderFormatReason);
  EXPECT_TRUE(store::read_repository_object(view, "config.json"));
  EXPECT_TRUE(upgrade_repository_format(*old).error().is_user(ErrorKind::RepoReadOnly));
}

TEST(OpenRepository, MigrationLeftoversAreNeverTakenForARepository) {
  RepoWorld world("PC");
  fs::path root = world.folder("dest");
  fs::path product = root / "BrightKeeper";
  make_repository(product / "PC.bkeeper.v2-broken-12-34", "PC");
  make_repository(product / "PC.bkeeper.migrating", "PC");
  make_repository(product / "PC.encrypting", "PC");
  EXPECT_EQ(error_of(open_local_repository(world.context(), root)),
            "io error: " + IoError::os(IoKind::NotFound, 2, "The system cannot find the file specified.").to_string());
  EXPECT_FALSE(locate_repository_for_computer(world.context(), root, std::nullopt, "PC"));
  // The first open makes this computer's own container beside them and leaves them as they are.
  auto opened = open_repository_at_destination(world.context(), local(root));
  ASSERT_TRUE(opened) << opened.error().to_string();
  EXPECT_EQ(opened->root, product / "PC.bkeeper");
  EXPECT_EQ(read_repo_config_file(world.context(), product / "PC.encrypting" / "config.json")->lineage_id,
            testing::sample_config("PC").lineage_id);
}

TEST(OpenRepository, KindsThatCannotBeReachedAreRefusedBeforeAnyAccess) {
  RepoWorld world("PC");
  destination::NetworkShareDestination share;
  share.url = "smb://server/share";
  EXPECT_EQ(error_of(open_repository_at_destination(world.context(), Destination{share})),
            "Network share must be connected before repository access.");
  destination::DiskImageDestination image;
  image.image_path = "/images/a.vhdx";
  image.mount_path = "  ";
  EXPECT_EQ(error_of(open_repository_at_destination(world.context(), Destination{image})),
            "Disk image must be mounted before repository access.");
  image.mount_path = world.folder("mnt").string();
  EXPECT_EQ(error_of(open_repository_at_destination(world.context(), Destination{image})),
            "Disk-image mount identity is missing; reconnect the disk image before backup access.");
  destination::CloudDestination cloud;
  cloud.bucket = "b";
  auto refused = open_repository_at_destination(world.context(), Destination{cloud});
  EXPECT_TRUE(refused.error().is_user(ErrorKind::UnsupportedDestination));

  // A connected share without a repository is never given one.
  share.resolved_path = world.folder("share").string();
  auto missing = open_repository_at_destination(world.context(), Destination{share});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is_user(ErrorKind::DestinationSetupRequired));
  EXPECT_EQ(missing.error().to_string(), kNonLocalMustExist);
  EXPECT_FALSE(fs::exists(world.dir / "share" / "BrightKeeper" / "PC.bkeeper"));
}

TEST(OpenRepository, NothingThereBecomesASetupRequest) {
  RepoWorld world("PC");
  EngineError missing = IoError::os(IoKind::NotFound, 2, "The system cannot find the file specified.");
  EngineError described = describe_open_failure(platform::default_file_system(), local(world.folder("empty")), missing);
  EXPECT_TRUE(described.is_user(ErrorKind::DestinationSetupRequired));
  EXPECT_EQ(described.to_string(), "This computer has no backup at this destination yet.");
  EXPECT_TRUE(describe_open_failure(platform::default_file_system(), local(world.dir / "gone"), missing).is_io());
  EXPECT_TRUE(describe_open_failure(platform::default_file_system(), Destination{destination::CloudDestination{}},
                                    EngineError::not_found("x"))
                  .is_user(ErrorKind::DestinationSetupRequired));
}

TEST(OpenRepository, RecordedDriveMustBeTheOneConnected) {
  RepoWorld world("PC");
  world.volumes->mount("volume-uuid:A", world.folder("mnt"));
  fs::path root = world.folder("mnt/Backups");
  auto wrong = open_repository_at_destination(world.context(), local(root, "volume-uuid:B"));
  ASSERT_FALSE(wrong);
  EXPECT_TRUE(wrong.error().is_user(ErrorKind::WrongDrive));
  EXPECT_FALSE(fs::exists(root / "BrightKeeper"));
  EXPECT_TRUE(open_repository_at_destination(world.context(), local(root, "volume-uuid:A")));
}

TEST(OpenRepository, HandlesOnKnownRoots) {
  RepoWorld world("PC");
  fs::path root = world.folder("r");
  auto keyless = open_local_repository_handle(world.context(), root, "PC");
  ASSERT_TRUE(keyless);
  EXPECT_FALSE(keyless->config);
  EXPECT_TRUE(repository_store(*keyless).read_only_reason);
  crypto::Key32 master;
  auto keys = std::make_shared<const crypto::RepositoryKeys>(
      crypto::derive_repository_subkeys(master, "0123456789abcdef0123456789abcdef"));
  EXPECT_EQ(error_of(open_local_repository_handle(world.context(), root, "PC", keys)),
            "Supplied repository cipher does not match config.json encryption identity.");
  make_repository(root, "PC", "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(error_of(open_local_repository_handle(world.context(), root, "Other")),
            "Repository machine identity does not match the requested local handle.");
  auto unlocked = open_local_repository_handle(world.context(), root, "PC", keys);
  ASSERT_TRUE(unlocked);
  EXPECT_EQ(repository_store(*unlocked).writer_pack_format, 3u);
  auto locked = open_repository_at_root(world.context(), root);
  ASSERT_TRUE(locked);
  EXPECT_TRUE(locked->encrypted);
  EXPECT_EQ(repository_store(*locked).writer_pack_format, 2u);
  EXPECT_FALSE(repository_store(*locked).keys);
}

TEST(OpenRepository, CreatingTheLastFolderOnlyBelowARealFolder) {
  RepoWorld world("PC");
  fs::path parent = world.folder("real");
  EXPECT_TRUE(open_local_path_repository_creating_folder(world.context(), parent / "new"));
  EXPECT_TRUE(fs::exists(parent / "new" / "BrightKeeper" / "PC.bkeeper" / "config.json"));
  fs::create_directory_symlink(parent, world.dir / "link");
  EXPECT_FALSE(open_local_path_repository_creating_folder(world.context(), world.dir / "link" / "other"));
  EXPECT_FALSE(fs::exists(parent / "other"));
  EXPECT_FALSE(open_local_path_repository_creating_folder(world.context(), world.dir / "a" / "b"));
  EXPECT_FALSE(fs::exists(world.dir / "a"));
}

TEST(OpenRepository, ProviderRepositoriesMustExist) {
  RepoWorld world("PC");
  auto memory = backend::new_memory_backend();
  auto missing = open_provider_repository(world.context(), memory, "PC", "memory://test");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is_user(ErrorKind::DestinationSetupRequired));
  std::string text = repo_config_text(testing::sample_config("PC"));
  ASSERT_TRUE(memory->write("config.json", bytes_of(text)));
  auto opened = open_provider_repository(world.context(), memory, "PC", "memory://test");
  ASSERT_TRUE(opened) << opened.error().to_string();
  EXPECT_EQ(opened->config, testing::sample_config("PC"));
  EXPECT_EQ(repository_store(*opened).storage_identity(), memory.get());
  EXPECT_EQ(error_of(open_provider_repository(world.context(), memory, "CON", "memory://test")),
            "repository machine name is reserved by Windows");
}

}  // namespace
}  // namespace bk::repo
