#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/crypto/secret_text_codec.hpp"
#include "engine/record/record.hpp"

namespace bk::crypto {
namespace {

struct Credential {
  std::string name;
  SecretString secret;
};

inline auto describe(record::tag<Credential>) {
  using namespace record;
  return record::record<Credential>("Credential", field("name", &Credential::name),
                                    field<SecretTextCodec>("secret", &Credential::secret));
}

TEST(SecretTextCodec, ReadsWritesAndNeverEchoesAValue) {
  auto read = record::from_json<Credential>(R"({"name":"n","secret":"hunter2 hunter2"})");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->secret.view(), "hunter2 hunter2");
  EXPECT_EQ(record::to_json(*read), R"({"name":"n","secret":"hunter2 hunter2"})");

  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {R"({"name":"n","secret":31337})", "invalid type: integer, expected a string"},
      {R"({"name":"n","secret":["hunter2"]})", "invalid type: sequence, expected a string"},
      {R"({"name":"n","secret":{"v":"hunter2"}})", "invalid type: map, expected a string"},
      {R"({"name":"n","secret":true})", "invalid type: boolean, expected a string"},
      {R"({"name":"n","secret":1.5e3})", "invalid type: floating point, expected a string"},
  };
  for (const auto& c : cases) {
    auto text_read = record::from_json<Credential>(c.text);
    ASSERT_FALSE(text_read) << c.text;
    EXPECT_TRUE(text_read.error().to_string().starts_with("json error: " + c.message + " at line 1 column"))
        << text_read.error().to_string();
    auto value_read = record::from_json_value<Credential>(nlohmann::json::parse(c.text));
    ASSERT_FALSE(value_read) << c.text;
    EXPECT_EQ(value_read.error().to_string(), "json error: " + c.message);
    for (const auto& error : {text_read.error().to_string(), value_read.error().to_string()}) {
      EXPECT_EQ(error.find("hunter2"), std::string::npos) << error;
      EXPECT_EQ(error.find("31337"), std::string::npos) << error;
    }
  }
}

}  // namespace
}  // namespace bk::crypto
