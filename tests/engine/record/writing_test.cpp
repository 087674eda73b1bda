// The writers: declaration order, omissions, the two text layouts, parsed
// values, string escapes, exact integers and shortest round-trip floats.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "engine/record/float_text.hpp"
#include "engine/record/record.hpp"
#include "engine/record/sample_records.hpp"

namespace bk::record::sample {
namespace {

Sample full() {
  Sample s;
  s.name = "a";
  s.count = 1;
  s.note = "n";
  s.items = {1, 18446744073709551615ULL};
  s.flag = true;
  s.inner = Inner{3};
  s.mode = Mode::Exclusive;
  s.size = 9;
  return s;
}

TEST(Writing, CompactKeepsDeclarationOrderAndOmissions) {
  EXPECT_EQ(to_json(full()),
            R"({"name":"a","count":1,"note":"n","items":[1,18446744073709551615],"flag":true,"inner":{"n":3},)"
            R"("mode":"exclusive","size":9})");
  Sample bare;
  // "note" is left out when absent, "size" when it has its default; "inner" is written as null.
  EXPECT_EQ(to_json(bare), R"({"name":"","count":0,"items":[],"flag":false,"inner":null,"mode":"shared"})");
}

TEST(Writing, PrettyLayout) {
  Sample s = full();
  s.items.clear();
  EXPECT_EQ(to_json_pretty(s),
            "{\n"
            "  \"name\": \"a\",\n"
            "  \"count\": 1,\n"
            "  \"note\": \"n\",\n"
            "  \"items\": [],\n"
            "  \"flag\": true,\n"
            "  \"inner\": {\n"
            "    \"n\": 3\n"
            "  },\n"
            "  \"mode\": \"exclusive\",\n"
            "  \"size\": 9\n"
            "}");
  Collections c;
  c.modes = {Mode::Shared, Mode::Writer};
  EXPECT_EQ(to_json_pretty(c), "{\n  \"counts\": {},\n  \"tags\": [],\n  \"modes\": [\n    \"shared\",\n    \"writer\"\n  ]\n}");
  EXPECT_EQ(to_json_pretty(Empty{}), "{}");
}

TEST(Writing, ParsedValueSortsKeys) {
  nlohmann::json v = to_json_value(full());
  EXPECT_EQ(v.dump(),
            R"({"count":1,"flag":true,"inner":{"n":3},"items":[1,18446744073709551615],"mode":"exclusive",)"
            R"("name":"a","note":"n","size":9})");
  EXPECT_EQ(from_json_value<Sample>(v).value().items[1], 18446744073709551615ULL);
}

TEST(Writing, RoundTripsThroughEveryForm) {
  Sample s = full();
  EXPECT_EQ(to_json(from_json<Sample>(to_json(s)).value()), to_json(s));
  EXPECT_EQ(to_json(from_json<Sample>(to_json_pretty(s)).value()), to_json(s));
  EXPECT_EQ(to_json(from_json_value<Sample>(to_json_value(s)).value()), to_json(s));
  Numbers n;
  n.u64 = std::numeric_limits<std::uint64_t>::max();
  n.i64 = std::numeric_limits<std::int64_t>::min();
  n.i8 = -128;
  n.f = 0.1;
  EXPECT_EQ(to_json(n), R"({"u8":0,"u16":0,"u32":0,"u64":18446744073709551615,"i8":-128,"i32":0,)"
                        R"("i64":-9223372036854775808,"f":0.1})");
  EXPECT_EQ(to_json(from_json<Numbers>(to_json(n)).value()), to_json(n));
}

TEST(Writing, StringEscapes) {
  One o{std::string("q\"b\\s/\b\f\n\r\t\x01\x1f\x7f\xC3\xA9", 16)};
  EXPECT_EQ(to_json(o), "{\"only\":\"q\\\"b\\\\s/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\xC3\xA9\"}");
  EXPECT_EQ(from_json<One>(to_json(o)).value().only, o.only);
}

TEST(FloatText, ShortestForms) {
  struct Case {
    double v;
    const char* text;
  } cases[] = {
      {1.0, "1.0"},       {0.1, "0.1"},         {-2.5, "-2.5"},      {0.0, "0.0"},
      {-0.0, "-0.0"},     {1e15, "1000000000000000.0"}, {1e16, "1e16"}, {1.5e-7, "1.5e-7"},
      {0.0001, "0.0001"}, {0.00001, "0.00001"}, {1e-6, "1e-6"},      {123.456, "123.456"},
      {1.7976931348623157e308, "1.7976931348623157e308"},            {5e-324, "5e-324"},
      {12345678901234567890.0, "1.2345678901234567e19"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_float(c.v), c.text) << c.text;
}

TEST(FloatText, RandomDoublesRoundTrip) {
  std::mt19937_64 rng(7);
  for (int i = 0; i < 20000; ++i) {
    std::uint64_t bits = rng();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    if (!std::isfinite(d)) continue;
    Numbers n;
    n.f = d;
    auto back = from_json<Numbers>(to_json(n));
    ASSERT_TRUE(back.has_value()) << to_json(n);
    EXPECT_EQ(std::memcmp(&back->f, &d, sizeof d), 0) << to_json(n);
  }
}

// Field checks fail the read with their own text, at the place reading reached.
struct Digest {
  std::string hex;
};
inline auto describe(tag<Digest>) {
  return record<Digest>("Digest", field("hex", &Digest::hex).check([](const std::string& h) -> std::optional<std::string> {
    if (h.size() == 4) return std::nullopt;
    return "digest must have 4 characters";
  }));
}

TEST(Writing, FieldChecksReportTheirText) {
  EXPECT_TRUE(from_json<Digest>(R"({"hex":"abcd"})").has_value());
  EXPECT_EQ(from_json<Digest>(R"({"hex":"abc" })").error().text(), "digest must have 4 characters at line 1 column 14");
  EXPECT_EQ(from_json<Digest>(R"(["abc"])").error().text(), "digest must have 4 characters at line 1 column 7");
  EXPECT_EQ(from_json_value<Digest>(nlohmann::json::parse(R"({"hex":"x"})")).error().text(),
            "digest must have 4 characters");
}

// A tagged union opens the object, writes its tag, then the variant's members.
TEST(Writing, MembersInsideTheCallersObject) {
  for (auto layout : {Layout::Compact, Layout::Pretty}) {
    std::string out;
    JsonWriter w(out, layout);
    w.begin_object();
    w.key("kind");
    w.string("inner");
    description_of<Inner>().write_members(w, Inner{3});
    w.end_object();
    EXPECT_EQ(out, layout == Layout::Compact ? R"({"kind":"inner","n":3})" : "{\n  \"kind\": \"inner\",\n  \"n\": 3\n}");
  }
}

}  // namespace
}  // namespace bk::record::sample
