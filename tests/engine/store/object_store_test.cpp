#include "engine/store/object_store.hpp"

#include <gtest/gtest.h>

#include <map>

#include "support/temp_dir.hpp"

namespace bk::store {
namespace {

namespace fs = std::filesystem;
using bk::test::write_file;

std::string id_of(std::string_view body) { return to_hex(Blake3::hash(body)); }

// Image objects here are raw bytes identified by their BLAKE3; the image packs
// are a table.
struct Lookup {
  std::map<std::string, std::string> packs;
  int pack_lookups = 0;
  ImageObjectLookup functions() {
    return {
        [](backend::ByteView body) -> Result<std::string> { return to_hex(Blake3::hash(body)); },
        [this](const fs::path&, const crypto::RepositoryKeys*,
               std::string_view id) -> Result<std::optional<backend::Bytes>> {
          ++pack_lookups;
          auto it = packs.find(std::string(id));
          if (it == packs.end()) return std::optional<backend::Bytes>{};
          return std::optional(backend::Bytes(it->second.begin(), it->second.end()));
        },
    };
  }
};

TEST(ObjectStore, Paths) {
  ObjectStore store = open_object_store(platform::default_file_system(), "/r/objects", nullptr);
  EXPECT_EQ(store.repair_root, fs::path("/r/parity/objects"));
  EXPECT_EQ(open_object_store(platform::default_file_system(), "objects", nullptr).repair_root,
            fs::path("parity/objects"));

  const std::string name = "ab" + std::string(62, '0');
  EXPECT_EQ(object_store_key(store, name), fs::path("/r/objects/ab/00") / name);
  std::string upper = name;
  upper[0] = 'A';
  EXPECT_EQ(object_store_key(store, upper), fs::path("/r/objects/.invalid-identity") / id_of(upper));
  EXPECT_EQ(object_file_path(store, upper), object_store_key(store, upper));
  EXPECT_EQ(object_file_path(store, name), object_store_key(store, name));
}

TEST(ObjectStore, EncryptedStoresUseKeyedNames) {
  crypto::Key32 master{};
  std::fill_n(master.data(), master.size(), 7);
  auto keys = std::make_shared<const crypto::RepositoryKeys>(crypto::derive_repository_subkeys(master, "repo-1"));
  ObjectStore store = open_object_store(platform::default_file_system(), "/r/objects", keys);
  const std::string id = id_of("block");
  const std::string keyed = crypto::keyed_object_name(*keys, id);
  EXPECT_NE(keyed, id);
  EXPECT_EQ(object_file_path(store, id), object_store_key(store, keyed));
}

class VerifyImageObject : public ::testing::Test {
 protected:
  bk::test::TempDir tmp;
  ObjectStore store = open_object_store(platform::default_file_system(), tmp / "repo" / "objects", nullptr);
  Lookup lookup;
  const std::string body = "a captured block";
  const std::string id = id_of(body);

  void put_loose(const std::string& name, std::string_view bytes) {
    fs::path path = object_store_key(store, name);
    fs::create_directories(path.parent_path());
    write_file(path, bytes);
  }
  Result<bool> verify() { return verify_stored_image_object(store, id, lookup.functions()); }
};

TEST_F(VerifyImageObject, AbsentEverywhereIsFalse) {
  EXPECT_EQ(verify(), false);
  EXPECT_EQ(lookup.pack_lookups, 1);
}

TEST_F(VerifyImageObject, IntactLooseObject) {
  put_loose(id, body);
  EXPECT_EQ(verify(), true);
  EXPECT_EQ(lookup.pack_lookups, 0);
}

TEST_F(VerifyImageObject, DamagedLooseObjectWithAndWithoutAGoodImagePackCopy) {
  put_loose(id, "damaged block");
  auto refused = verify();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(), "stored image object identity mismatch: expected " + id + ", found " +
                                             id_of("damaged block") + "; no object was trusted or replaced");
  lookup.packs[id] = body;
  EXPECT_EQ(verify(), true);
  lookup.packs[id] = "damaged in the pack";
  EXPECT_EQ(verify().error().to_string(), "stored image-pack object identity mismatch: expected " + id + ", found " +
                                              id_of("damaged in the pack") + "; no object was trusted or replaced");
}

TEST_F(VerifyImageObject, RefusalsAndLinks) {
  std::string upper = id;
  upper[0] = 'F';
  EXPECT_EQ(verify_stored_image_object(store, upper, lookup.functions()).error().to_string(),
            "invalid object identity " + upper + ": expected 64 lowercase hexadecimal BLAKE3 characters");

  // A link in place of a fan-out folder is never followed.
  fs::create_directories(store.root / id.substr(0, 2));
  fs::create_directories(tmp / "elsewhere");
  write_file(tmp / "elsewhere" / id, body);
  fs::create_directory_symlink(tmp / "elsewhere", store.root / id.substr(0, 2) / id.substr(2, 2));
  auto r = verify();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is_io()) << r.error().debug_string();
}

TEST_F(VerifyImageObject, EncryptedStoreOpensTheSealedObjectUnderItsKeyedName) {
  crypto::Key32 master{};
  std::fill_n(master.data(), master.size(), 3);
  auto keys = std::make_shared<const crypto::RepositoryKeys>(crypto::derive_repository_subkeys(master, "repo-2"));
  store = open_object_store(platform::default_file_system(), tmp / "repo" / "objects", keys);
  // A plaintext file under the content id itself is never looked at.
  put_loose(id, body);
  EXPECT_EQ(verify(), false);

  backend::Bytes plain(body.begin(), body.end());
  auto sealed = crypto::seal_repository_object(*keys, crypto::ObjectKind::ImageObject, plain);
  ASSERT_TRUE(sealed);
  put_loose(crypto::keyed_object_name(*keys, id), std::string(sealed->begin(), sealed->end()));
  EXPECT_EQ(verify(), true);

  // Sealed for another kind: it does not open, and without a pack copy that failure stands.
  auto wrong_kind = crypto::seal_repository_object(*keys, crypto::ObjectKind::Pack, plain);
  put_loose(crypto::keyed_object_name(*keys, id), std::string(wrong_kind->begin(), wrong_kind->end()));
  auto r = verify();
  ASSERT_FALSE(r);
  lookup.packs[id] = body;
  EXPECT_EQ(verify(), true);
}

}  // namespace
}  // namespace bk::store
