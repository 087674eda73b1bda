#include "platform/machine_identity.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.hpp"

namespace bk::platform {
namespace {

TEST(RegistryMachineGuid, TakesTheThirdFieldOfTheFirstMatchingLine) {
  struct Case {
    std::string output;
    std::optional<std::string> guid;
  } cases[] = {
      {"\r\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Cryptography\r\n"
       "    MachineGuid    REG_SZ    6b1d2c3e-0f4a-4b5c-9d8e-7f6a5b4c3d2e\r\n\r\n",
       "6b1d2c3e-0f4a-4b5c-9d8e-7f6a5b4c3d2e"},
      {"MachineGuid\tREG_SZ\t\tabc extra\n", "abc"},
      // Runs of Unicode white space (a no-break space, an ideographic space) split too.
      {"MachineGuid\xC2\xA0REG_SZ\xE3\x80\x80guid-x\n", "guid-x"},
      {"    MachineGuid    REG_SZ\n    MachineGuid REG_SZ later\n", std::nullopt},
      {"nothing here\n", std::nullopt},
      {"", std::nullopt},
      {"MachineGuid REG_SZ \xFF\xFEz\n", "\xEF\xBF\xBD\xEF\xBF\xBDz"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_registry_machine_guid(c.output), c.guid) << c.output;
}

TEST(MachineIdFile, FirstLineTrimmedOrNothing) {
  test::TempDir dir;
  test::write_file(dir / "a", " 0123456789abcdef0123456789abcdef \nsecond\n");
  test::write_file(dir / "blank", "  \n");
  test::write_file(dir / "big", std::string(5000, 'x'));
  EXPECT_EQ(read_machine_id_file(dir / "a"), "0123456789abcdef0123456789abcdef");
  EXPECT_FALSE(read_machine_id_file(dir / "blank"));
  EXPECT_FALSE(read_machine_id_file(dir / "big"));
  EXPECT_FALSE(read_machine_id_file(dir / "missing"));
}

TEST(MachineGuid, IsTheMachineIdFile) { EXPECT_EQ(read_machine_guid(), read_machine_id_file("/etc/machine-id")); }

}  // namespace
}  // namespace bk::platform
