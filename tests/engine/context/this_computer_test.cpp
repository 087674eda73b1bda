#include "engine/context/this_computer.hpp"

#include <gtest/gtest.h>

#include "platform/machine_identity.hpp"
#include "platform/system_info.hpp"

namespace bk::context {
namespace {

TEST(ThisComputer, TheSystemAnswersUnlessAStandInWasGiven) {
  ThisComputer system;
  EXPECT_EQ(system.name(), platform::local_computer_name());
  EXPECT_EQ(system.machine_guid(), platform::read_machine_guid());
  EXPECT_FALSE(system.elevated());

  ThisComputer other({" \tH\xC3\xA9-PC\xFF ", [] { return std::optional<std::string>("guid-x"); }, true});
  EXPECT_EQ(other.name(), "H\xC3\xA9-PC\xEF\xBF\xBD");  // cleaned like the system's name
  EXPECT_EQ(other.machine_guid(), "guid-x");
  EXPECT_TRUE(other.elevated());
  other.rename("RENAMED");
  EXPECT_EQ(other.name(), "RENAMED");
  other.rename(std::nullopt);
  EXPECT_EQ(other.name(), platform::local_computer_name());
}

}  // namespace
}  // namespace bk::context
