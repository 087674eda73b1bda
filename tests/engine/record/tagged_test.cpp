// Tagged forms: external, internal and adjacent tags, variants held in a
// std::variant member or named by an enumeration member, unit variants, the
// array forms, and the same rules for text and for parsed values.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "engine/record/record.hpp"
#include "engine/record/tagged.hpp"
#include "support/record_cases.hpp"

namespace bk::record::tagged_sample {
namespace {

using test::check_record_cases;

struct Circle {
  std::uint32_t r = 0;
};
struct Rect {
  std::uint32_t w = 0;
  std::uint32_t h = 0;
};
struct Blank {};

auto describe(tag<Circle>) { return record<Circle>("variant Shape::Circle", field("r", &Circle::r)); }
auto describe(tag<Rect>) {
  return record<Rect>("variant Shape::Rect", field("w", &Rect::w), field("h", &Rect::h).or_default())
      .refuse_unknown_keys();
}

struct Shape {
  std::variant<Circle, Rect, Blank> value;
};
auto describe(tag<Shape>) {
  return tagged<Shape>("Shape", &Shape::value, external_tag(), variant<Circle>("Circle"), variant<Rect>("Rect"),
                       unit<Blank>("Blank"));
}

// The same variants under an adjacent tag.
struct Drawn {
  std::variant<Circle, Rect, Blank> value;
};
auto describe(tag<Drawn>) {
  return tagged<Drawn>("Drawn", &Drawn::value, adjacent_tag("t", "c"), variant<Circle>("circle"),
                       variant<Rect>("rect"), unit<Blank>("blank"));
}

// One type whose enumeration member names the variant; each variant reads its
// own members of it, beside the tag.
enum class Every : std::uint8_t { Off, Daily, Weekly };
struct Cadence {
  Every kind = Every::Off;
  std::uint32_t minute_of_day = 0;
  std::uint8_t weekday = 0;
};
auto describe(tag<Cadence>) {
  using C = Cadence;
  return tagged<C>("Cadence", &C::kind, internal_tag("kind"), unit("off", Every::Off),
                   variant("daily", Every::Daily,
                           record<C>("variant Cadence::Daily", field("minute_of_day", &C::minute_of_day))),
                   variant("weekly", Every::Weekly,
                           record<C>("variant Cadence::Weekly", field("weekday", &C::weekday),
                                     field("minute_of_day", &C::minute_of_day))
                               .refuse_unknown_keys()));
}

struct Holder {
  std::vector<Cadence> cadences;
  std::optional<Shape> shape;
};
auto describe(tag<Holder>) {
  return record<Holder>("Holder", field("cadences", &Holder::cadences).or_default(),
                        field("shape", &Holder::shape).omit_when_absent());
}

// Reads each input as a parsed value; successes must write what the text
// reading writes, failures give the text message without its position.
template <class T>
void check_value_cases(const std::vector<test::RecordCase>& cases) {
  for (const auto& c : cases) {
    auto r = from_json_value<T>(nlohmann::json::parse(c.input));
    EXPECT_EQ(r ? to_json(*r) : r.error().text(), c.expected) << c.input;
    auto ordered = from_json_value<T>(nlohmann::ordered_json::parse(c.input));
    EXPECT_EQ(ordered ? to_json(*ordered) : ordered.error().text(), c.expected) << "ordered: " << c.input;
  }
}

TEST(ExternalTag, TextForms) {
  check_record_cases<Shape>({
      {R"({"Circle":{"r":2}})", R"({"Circle":{"r":2}})"},
      {R"( { "Rect" : [3] } )", R"({"Rect":{"w":3,"h":0}})"},
      {R"("Blank")", R"("Blank")"},
      {R"({"Blank":null})", R"("Blank")"},
      {R"({"Blank":{}})", "invalid type: map, expected unit at line 1 column 9"},
      {R"("Circle")", "invalid type: unit variant, expected struct variant at line 1 column 8"},
      {R"("circle")", "unknown variant `circle`, expected one of `Circle`, `Rect`, `Blank` at line 1 column 8"},
      {R"({"Square":{}})", "unknown variant `Square`, expected one of `Circle`, `Rect`, `Blank` at line 1 column 9"},
      {R"({"Circle":{}})", "missing field `r` at line 1 column 12"},
      {R"({"Rect":{"w":1,"d":2}})", "unknown field `d`, expected `w` or `h` at line 1 column 18"},
      {R"({"Circle":{"r":1},"Rect":{"w":1}})", "trailing comma at line 1 column 18"},
      {R"({"Circle":{"r":1})", "EOF while parsing an object at line 1 column 17"},
      {R"([])", "invalid type: sequence, expected enum Shape at line 1 column 0"},
      {R"(7)", "invalid type: integer `7`, expected enum Shape at line 1 column 1"},
  });
}

TEST(ExternalTag, ParsedValues) {
  check_value_cases<Shape>({
      {R"({"Rect":{"h":2,"w":1}})", R"({"Rect":{"w":1,"h":2}})"},
      {R"("Blank")", R"("Blank")"},
      {R"({"Blank":null})", R"("Blank")"},
      {R"({"Blank":1})", "invalid type: integer `1`, expected unit"},
      {R"("Rect")", "invalid type: unit variant, expected struct variant"},
      {R"({"Circle":{"r":1},"Rect":{"w":1}})", "invalid length 2, expected map with a single key"},
      {R"({"Oval":{}})", "unknown variant `Oval`, expected one of `Circle`, `Rect`, `Blank`"},
      {R"({"Circle":{"r":-1}})", "invalid value: integer `-1`, expected u32"},
      {R"(null)", "invalid type: null, expected enum Shape"},
  });
}

TEST(InternalTag, TextForms) {
  check_record_cases<Cadence>({
      {R"({"kind":"daily","minute_of_day":90})", R"({"kind":"daily","minute_of_day":90})"},
      // The tag may stand anywhere; the members before it are read when it comes.
      {R"({"minute_of_day":90,"weekday":4,"kind":"weekly"})", R"({"kind":"weekly","weekday":4,"minute_of_day":90})"},
      {R"({"kind":"off","minute_of_day":"anything","x":[1]})", R"({"kind":"off"})"},
      {R"({"minute_of_day":90})", "missing field `kind` at line 1 column 20"},
      {R"({})", "missing field `kind` at line 1 column 2"},
      {R"({"kind":5})", "invalid type: integer `5`, expected variant identifier at line 1 column 9"},
      {R"({"kind":"Daily"})", "unknown variant `Daily`, expected one of `off`, `daily`, `weekly` at line 1 column 15"},
      {R"({"kind":"daily","kind":"daily","minute_of_day":1})", "duplicate field `kind` at line 1 column 22"},
      {R"({"minute_of_day":1,"kind":"daily","minute_of_day":2})",
       "duplicate field `minute_of_day` at line 1 column 49"},
      {R"({"kind":"weekly","weekday":1})", "missing field `minute_of_day` at line 1 column 29"},
      {R"({"weekday":300,"kind":"weekly","minute_of_day":1})",
       "invalid value: integer `300`, expected u8 at line 1 column 30"},
      {R"({"kind":"weekly","weekday":1,"minute_of_day":1,"nth":2})",
       "unknown field `nth`, expected `weekday` or `minute_of_day` at line 1 column 52"},
      // Keys a variant does not know are skipped unless its record refuses them.
      {R"({"kind":"daily","weekday":9,"minute_of_day":1})", R"({"kind":"daily","minute_of_day":1})"},
      {R"(["weekly",4,1260])", R"({"kind":"weekly","weekday":4,"minute_of_day":1260})"},
      {R"(["off"])", R"({"kind":"off"})"},
      {R"(["weekly",4])", "invalid length 1, expected struct variant Cadence::Weekly with 2 elements at line 1 column 12"},
      {R"(["daily",1,2,3])", "invalid length 3, expected 1 element in sequence at line 1 column 15"},
      {R"(["off",1])", "invalid length 1, expected 0 elements in sequence at line 1 column 9"},
      {R"([])", "missing field `kind` at line 1 column 2"},
      {R"([1])", "invalid type: integer `1`, expected variant identifier at line 1 column 2"},
      {R"("daily")", "invalid type: string \"daily\", expected internally tagged enum Cadence at line 1 column 7"},
      {R"(null)", "invalid type: null, expected internally tagged enum Cadence at line 1 column 4"},
  });
}

TEST(InternalTag, ParsedValues) {
  check_value_cases<Cadence>({
      {R"({"minute_of_day":90,"weekday":4,"kind":"weekly"})", R"({"kind":"weekly","weekday":4,"minute_of_day":90})"},
      {R"({"kind":"off","weekday":"x"})", R"({"kind":"off"})"},
      {R"({"minute_of_day":90})", "missing field `kind`"},
      {R"({"kind":null})", "invalid type: null, expected variant identifier"},
      {R"({"kind":"monthly"})", "unknown variant `monthly`, expected one of `off`, `daily`, `weekly`"},
      {R"({"kind":"weekly","minute_of_day":1})", "missing field `weekday`"},
      {R"({"kind":"weekly","weekday":1,"minute_of_day":1,"nth":2})",
       "unknown field `nth`, expected `weekday` or `minute_of_day`"},
      {R"(["weekly",4,1260])", R"({"kind":"weekly","weekday":4,"minute_of_day":1260})"},
      {R"(["weekly",4])", "invalid length 1, expected struct variant Cadence::Weekly with 2 elements"},
      {R"(["weekly",4,1,2])", "invalid length 3, expected 2 elements in sequence"},
      {R"([])", "missing field `kind`"},
      {R"(true)", "invalid type: boolean `true`, expected internally tagged enum Cadence"},
  });
}

TEST(AdjacentTag, TextAndParsedValues) {
  const std::vector<test::RecordCase> same = {
      {R"({"t":"rect","c":{"w":1,"h":2}})", R"({"t":"rect","c":{"w":1,"h":2}})"},
      {R"({"c":{"r":5},"x":0,"t":"circle"})", R"({"t":"circle","c":{"r":5}})"},
      {R"({"t":"blank"})", R"({"t":"blank"})"},
      {R"({"t":"blank","c":null})", R"({"t":"blank"})"},
      {R"(["circle",{"r":1}])", R"({"t":"circle","c":{"r":1}})"},
  };
  check_record_cases<Drawn>(same);
  check_value_cases<Drawn>(same);
  check_record_cases<Drawn>({
      {R"({"t":"circle"})", "missing field `c` at line 1 column 14"},
      {R"({"c":{"r":1}})", "missing field `t` at line 1 column 13"},
      {R"({"c":{},"t":"circle"})", "missing field `r` at line 1 column 20"},
      {R"({"t":"circle","t":"rect","c":{}})", "duplicate field `t` at line 1 column 17"},
      {R"({"t":"square","c":{}})", "unknown variant `square`, expected one of `circle`, `rect`, `blank` at line 1 column 13"},
      {R"({"t":"blank","c":1})", "invalid type: integer `1`, expected unit at line 1 column 18"},
      {R"(["circle"])", "invalid length 1, expected adjacently tagged enum Drawn at line 1 column 10"},
      {R"("circle")", "invalid type: string \"circle\", expected adjacently tagged enum Drawn at line 1 column 8"},
  });
  check_value_cases<Drawn>({
      {R"({"t":"circle"})", "missing field `c`"},
      {R"({"c":{"r":1}})", "missing field `t`"},
      {R"({"t":"blank","c":1})", "invalid type: integer `1`, expected unit"},
      {R"(["circle"])", "invalid length 1, expected adjacently tagged enum Drawn"},
  });
}

TEST(TaggedForms, InsideRecordsAndAsParsedValues) {
  auto held = from_json<Holder>(
      R"({"cadences":[{"kind":"off"},["daily",5],{"minute_of_day":6,"kind":"weekly","weekday":0}],)"
      R"("shape":{"Rect":{"w":1,"h":1}}})");
  ASSERT_TRUE(held) << held.error().text();
  EXPECT_EQ(to_json(*held),
            R"({"cadences":[{"kind":"off"},{"kind":"daily","minute_of_day":5},)"
            R"({"kind":"weekly","weekday":0,"minute_of_day":6}],"shape":{"Rect":{"w":1,"h":1}}})");
  EXPECT_EQ(to_json_value(*held).dump(),
            R"({"cadences":[{"kind":"off"},{"kind":"daily","minute_of_day":5},)"
            R"({"kind":"weekly","minute_of_day":6,"weekday":0}],"shape":{"Rect":{"h":1,"w":1}}})");
  EXPECT_EQ(to_json_value(Drawn{Blank{}}).dump(), R"({"t":"blank"})");
  EXPECT_EQ(to_json_value(Drawn{Circle{3}}).dump(), R"({"c":{"r":3},"t":"circle"})");
  EXPECT_EQ(to_json_value(Shape{Blank{}}).dump(), R"("Blank")");
  EXPECT_EQ(to_json_pretty(Cadence{Every::Daily, 5, 0}), "{\n  \"kind\": \"daily\",\n  \"minute_of_day\": 5\n}");
  // Reading a variant starts from an empty value: members of another variant do not stay.
  auto again = from_json<Cadence>(R"(["daily",7])");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->weekday, 0);
}

}  // namespace
}  // namespace bk::record::tagged_sample
