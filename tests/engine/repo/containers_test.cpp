#include "engine/repo/containers.hpp"

#include <gtest/gtest.h>

#include "repo_fixture.hpp"

namespace bk::repo {
namespace {

using testing::make_repository;
namespace fs = std::filesystem;

TEST(ContainerNames, LeftoverAndStagingNames) {
  test::TempDir dir;
  auto context = test::make_test_context();
  struct Case {
    std::string name;
    bool leftover;
  };
  for (const Case& c : {Case{"PC.v2-broken", true}, Case{"PC.v2-broken-12-34", true}, Case{"PC.encrypting", true},
                        Case{"PC.v3-migrating", true}, Case{"PC.migrating", true}, Case{".encrypted-broken", true},
                        Case{"PC.v2-broken-2025", false}, Case{"PC.v2-broken-x-1", false},
                        Case{"PC.v2-brokenness", false}, Case{"PC.migrating-old", false}, Case{"PC", false},
                        Case{"PC.plaintext-archived", false}, Case{"PC.v2-archived", false}})
    EXPECT_EQ(is_migration_leftover_folder(*context, dir / c.name), c.leftover) << c.name;

  // An archived copy is a leftover only while its original holds a valid configuration.
  make_repository(dir / "PC", "PC");
  EXPECT_TRUE(is_migration_leftover_folder(*context, dir / "PC.plaintext-archived"));
  EXPECT_TRUE(is_migration_leftover_folder(*context, dir / "PC.v1-archived"));
  test::write_file(dir / "PC" / "config.json", "{damaged");
  EXPECT_FALSE(is_migration_leftover_folder(*context, dir / "PC.plaintext-archived"));

  EXPECT_TRUE(is_staging_folder_name("/x/PC.v3-migrating"));
  EXPECT_FALSE(is_staging_folder_name("/x/PC.migrating-old"));
  EXPECT_EQ(original_of_archived_folder("/x/PC.bkeeper.plaintext-archived"), fs::path("/x/PC.bkeeper"));
  EXPECT_EQ(original_of_archived_folder("/x/PC.v2-archived"), fs::path("/x/PC"));
  EXPECT_EQ(original_of_archived_folder("/x/PC.v3-archived"), std::nullopt);
  EXPECT_EQ(original_of_archived_folder("/x/PC.archived"), std::nullopt);
}

TEST(ContainerNames, ListingSkipsWhatIsNoContainer) {
  test::TempDir dir;
  auto context = test::make_test_context();
  fs::path product = dir / "BrightKeeper";
  make_repository(product / "PC.bkeeper", "PC");
  make_repository(product / "Laptop", "Laptop");
  make_repository(product / ".hidden", "H");
  make_repository(product / "Old.encrypting", "Old");
  fs::create_directories(product / "Empty");
  fs::create_directories(product / "Dir" / "config.json");
  fs::create_directories(product / "Linked");
  fs::create_symlink(product / "PC.bkeeper" / "config.json", product / "Linked" / "config.json");

  auto listed = list_computer_containers(*context, product);
  ASSERT_TRUE(listed) << listed.error().to_string();
  std::vector<ContainerEntry> expected = {{"Laptop", product / "Laptop"}, {"PC", product / "PC.bkeeper"}};
  EXPECT_EQ(*listed, expected);
  EXPECT_TRUE(is_computer_container(*context, product / "Laptop"));
  EXPECT_FALSE(is_computer_container(*context, product / "Dir"));
  EXPECT_FALSE(is_computer_container(*context, product / "Linked"));
  EXPECT_FALSE(list_computer_containers(*context, dir / "missing"));
}

TEST(ContainerNames, ComputerOfAContainer) {
  fs::path root = "/d/root";
  EXPECT_EQ(container_computer_name(root, "/d/root/BrightKeeper/PC.bkeeper/"), "PC");
  EXPECT_EQ(container_computer_name(root, "/d/root/BrightKeeper/PC"), "PC");
  EXPECT_EQ(container_computer_name(root, "/d/root/./BrightKeeper//.bkeeper"), "");
  EXPECT_EQ(container_computer_name(root, "/d/root/other/PC.bkeeper"), std::nullopt);
  EXPECT_EQ(container_computer_name(root, "/d/root"), std::nullopt);
}

}  // namespace
}  // namespace bk::repo
