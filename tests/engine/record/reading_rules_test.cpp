// The common reading rules: every message and position, in the map and the
// array form, from whole text, through a streaming source, and from a parsed value.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/record/record.hpp"
#include "engine/record/sample_records.hpp"

namespace bk::record::sample {
namespace {

struct Case {
  std::string input;
  std::string expected;  // the compact form written back, or the error text
};

template <class T>
std::string outcome(const Result<T>& r) {
  return r ? to_json(*r) : r.error().text();
}

// Reads each case from memory and through a source that hands out one byte at a
// time: both must give the same result.
template <class T>
void check_cases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(from_json<T>(c.input)), c.expected) << c.input;
    MemorySource bytewise(c.input, 1);
    EXPECT_EQ(outcome(from_json<T>(bytewise)), c.expected) << "streamed: " << c.input;
  }
}

const std::string kMinimal = R"({"name":"a","count":1,"items":[],"flag":false,"inner":null,"mode":"shared"})";

TEST(ReadingRules, MapForm) {
  check_cases<Sample>({
      {"{}", "missing field `name` at line 1 column 2"},
      {R"({"name":"a","count":1})", kMinimal},
      {R"({"count":1,"name":"a"})", kMinimal},
      {" \t\r\n{ \"name\" : \"a\" ,\n\"count\"\t:1 }\r\n", kMinimal},
      {R"({"count":1,"name":"a","note":null,"items":[1,2],"flag":true,"inner":{"n":3},"mode":"writer","size":5})",
       R"({"name":"a","count":1,"items":[1,2],"flag":true,"inner":{"n":3},"mode":"writer","size":5})"},
      {R"({"name":"a","count":1,"name":"b"})", "duplicate field `name` at line 1 column 28"},
      {R"({"name":"a","count":1,"name":"a"})", "duplicate field `name` at line 1 column 28"},
      {R"({"name":"a","count":1,"mode":"writer","access":"writer"})", "duplicate field `mode` at line 1 column 46"},
      // Other case, trailing space, repeated unknown keys: skipped.
      {R"({"name":"a","count":1,"Name":"b","name ":1,"x":[1,{"y":[]}],"x":2})", kMinimal},
      {R"({"name":null,"count":1})", "invalid type: null, expected a string at line 1 column 12"},
      {R"({"name":"a","count":1,"note":null})", kMinimal},
      {R"({"name":"a","count":1,"size":null})", "invalid type: null, expected usize at line 1 column 33"},
      {R"({"name":"a","count":1,"access":"Writer"})",
       R"({"name":"a","count":1,"items":[],"flag":false,"inner":null,"mode":"writer"})"},
      {R"({"name":"a","count":1,"mode":"bogus"})",
       "unknown variant `bogus`, expected one of `shared`, `writer`, `exclusive` at line 1 column 36"},
      {R"({"name":"a","count":1,"mode":5})", "expected value at line 1 column 30"},
      {R"({"name":"a","count":1,"mode":{"writer":null}})",
       R"({"name":"a","count":1,"items":[],"flag":false,"inner":null,"mode":"writer"})"},
      {R"({"name":"a","count":1,"inner":"x"})", "invalid type: string \"x\", expected struct Inner at line 1 column 33"},
      {R"({"name":"a","count":1,"inner":{}})", "missing field `n` at line 1 column 32"},
      {"{\n  \"name\": \"a\",\n  \"count\": true\n}", "invalid type: boolean `true`, expected u32 at line 3 column 15"},
  });
}

TEST(ReadingRules, ArrayForm) {
  check_cases<Sample>({
      {R"(["a",1,null,[],false,null])", kMinimal},
      {R"(["a",1,null,[7],true,{"n":1},"exclusive",9])",
       R"({"name":"a","count":1,"items":[7],"flag":true,"inner":{"n":1},"mode":"exclusive","size":9})"},
      // "note" is optional without a default in the array form: it must be present.
      {R"(["a",1])", "invalid length 2, expected struct Sample with 8 elements at line 1 column 7"},
      // Defaults of "items" and "flag" count before the missing "inner".
      {R"(["a",1,null])", "invalid length 5, expected struct Sample with 8 elements at line 1 column 12"},
      {R"(["a",1,null,[]])", "invalid length 5, expected struct Sample with 8 elements at line 1 column 15"},
      {R"(["a",1,null,[],false,null,"writer",7,8])", "trailing characters at line 1 column 38"},
      {R"(["a",1,null,[],false,null,"writer",7,])", "trailing comma at line 1 column 38"},
      {R"(["a",1,null,[],false,null,"writer",7)", "EOF while parsing a list at line 1 column 36"},
  });
  check_cases<One>({{"[]", "invalid length 0, expected struct One with 1 element at line 1 column 2"},
                    {R"(["a"])", R"({"only":"a"})"}});
  check_cases<Empty>({{"[]", "{}"}, {"[1]", "trailing characters at line 1 column 2"}});
}

TEST(ReadingRules, UnknownKeysRefused) {
  check_cases<Strict>({
      {R"({"version":1,"id":"x","extra":1})", "unknown field `extra`, expected `version` or `id` at line 1 column 29"},
      {R"({"id":"x","Version":1})", "unknown field `Version`, expected `version` or `id` at line 1 column 19"},
      {R"({"version":1})", "missing field `id` at line 1 column 13"},
      {R"([1,"x","y"])", "trailing characters at line 1 column 8"},
  });
  check_cases<One>({{R"({"only":"a","x":1})", "unknown field `x`, expected `only` at line 1 column 15"}});
  check_cases<Empty>({{R"({"x":1})", "unknown field `x`, there are no fields at line 1 column 4"}, {"{}", "{}"}});
}

TEST(ReadingRules, Numbers) {
  const std::string zero = R"({"u8":0,"u16":0,"u32":0,"u64":0,"i8":0,"i32":0,"i64":0,"f":0.0})";
  check_cases<Numbers>({
      {R"({"u32":4294967295})", R"({"u8":0,"u16":0,"u32":4294967295,"u64":0,"i8":0,"i32":0,"i64":0,"f":0.0})"},
      {R"({"u32":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 17"},
      {R"({"u32":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 9"},
      {R"({"u32":1.0})", "invalid type: floating point `1.0`, expected u32 at line 1 column 10"},
      {R"({"u32":1e2})", "invalid type: floating point `100.0`, expected u32 at line 1 column 10"},
      {R"({"u32":-0})", "invalid type: floating point `-0.0`, expected u32 at line 1 column 9"},
      {R"({"u8":256})", "invalid value: integer `256`, expected u8 at line 1 column 9"},
      {R"({"i8":-129})", "invalid value: integer `-129`, expected i8 at line 1 column 10"},
      {R"({"i8":128})", "invalid value: integer `128`, expected i8 at line 1 column 9"},
      {R"({"i64":-9223372036854775808})",
       R"({"u8":0,"u16":0,"u32":0,"u64":0,"i8":0,"i32":0,"i64":-9223372036854775808,"f":0.0})"},
      {R"({"i64":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 26"},
      {R"({"u64":18446744073709551615})",
       R"({"u8":0,"u16":0,"u32":0,"u64":18446744073709551615,"i8":0,"i32":0,"i64":0,"f":0.0})"},
      {R"({"u64":18446744073709551616})",
       "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 27"},
      {R"({"u64":true})", "invalid type: boolean `true`, expected u64 at line 1 column 11"},
      {R"({"u64":[1]})", "invalid type: sequence, expected u64 at line 1 column 7"},
      {R"({"u64":{}})", "invalid type: map, expected u64 at line 1 column 7"},
      {R"({"u64":"7"})", "invalid type: string \"7\", expected u64 at line 1 column 10"},
      {R"({"u64":01})", "invalid number at line 1 column 9"},
      {R"({"u64":-})", "invalid number at line 1 column 9"},
      {R"({"f":1.})", "invalid number at line 1 column 8"},
      {R"({"f":1e})", "invalid number at line 1 column 8"},
      {R"({"f":1e400})", "number out of range at line 1 column 10"},
      {R"({"f":1e-400})", zero},
      {R"({"f":-2.5E+3})", R"({"u8":0,"u16":0,"u32":0,"u64":0,"i8":0,"i32":0,"i64":0,"f":-2500.0})"},
      {R"({"f":"x"})", "invalid type: string \"x\", expected f64 at line 1 column 8"},
      {R"({"f":1)", "EOF while parsing an object at line 1 column 6"},
  });
}

TEST(ReadingRules, SyntaxMessages) {
  check_cases<Sample>({
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  ", "EOF while parsing a value at line 1 column 2"},
      {"\"str\"", "invalid type: string \"str\", expected struct Sample at line 1 column 5"},
      {"5", "invalid type: integer `5`, expected struct Sample at line 1 column 1"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},  // a byte-order mark is not skipped
      {"{\f}", "key must be a string at line 1 column 2"},        // nor is a form feed whitespace
      {R"({"name":"a","count":1} x)", "trailing characters at line 1 column 24"},
      {R"({"name":"a","count":1}{"name":"a","count":1})", "trailing characters at line 1 column 23"},
      {R"({"name":"a","count":1,})", "trailing comma at line 1 column 23"},
      {R"({"name":"a" "count":1})", "expected `,` or `}` at line 1 column 13"},
      {R"({"name":"a","count":1)", "EOF while parsing an object at line 1 column 21"},
      {R"({"name" 1})", "expected `:` at line 1 column 9"},
      {R"({1:2})", "key must be a string at line 1 column 2"},
      {R"({"name":"a","count":1,"flag":tru})", "expected ident at line 1 column 33"},
      {R"({"name":"a","count":1,"flag":tr)", "EOF while parsing a value at line 1 column 31"},
      {R"({"name":"a","count":1,"items":[1,]})", "trailing comma at line 1 column 34"},
      {R"({"name":"a","count":1,"items":[1 2]})", "expected `,` or `]` at line 1 column 34"},
      {R"({"name":"a","count":1,"items":[1,)", "EOF while parsing a value at line 1 column 33"},
      {R"({"name":"a","count":1,"x":[1,]})", "expected value at line 1 column 30"},
      {R"({"name":"a","count":1,"x":{"a":1,}})", "key must be a string at line 1 column 34"},
      {R"({"name":"a","count":1,"x":nul})", "expected ident at line 1 column 30"},
  });
}

TEST(ReadingRules, Strings) {
  const std::string rest = R"(,"count":1,"items":[],"flag":false,"inner":null,"mode":"shared"})";
  check_cases<Sample>({
      {R"({"name":"a\u00e9\ud83d\ude00\"\\\/\b\f\n\r\t","count":1})",
       "{\"name\":\"a\xC3\xA9\xF0\x9F\x98\x80\\\"\\\\/\\b\\f\\n\\r\\t\"" + rest},
      {R"({"name":"a\ud83d","count":1})", "unexpected end of hex escape at line 1 column 17"},
      {R"({"name":"a\ud83d\n","count":1})", "unexpected end of hex escape at line 1 column 18"},
      {R"({"name":"a\ude00","count":1})", "lone leading surrogate in hex escape at line 1 column 16"},
      {R"({"name":"a\ud83d\u0041","count":1})", "lone leading surrogate in hex escape at line 1 column 22"},
      {R"({"name":"a\x","count":1})", "invalid escape at line 1 column 12"},
      {R"({"name":"a\u12G4","count":1})", "invalid escape at line 1 column 16"},
      {R"({"name":"a)", "EOF while parsing a string at line 1 column 10"},
      {R"({"name":"a\u12)", "EOF while parsing a string at line 1 column 14"},
      {"{\"name\":\"a\tb\",\"count\":1}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 11"},
      {"{\"name\":\"a\nb\",\"count\":1}", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"{\"name\":\"a\xFF\",\"count\":1}", "invalid unicode code point at line 1 column 12"},
      {"{\"name\":\"\xC0\xAF\",\"count\":1}", "invalid unicode code point at line 1 column 12"},
      {"{\"name\":\"\xED\xA0\x80\",\"count\":1}", "invalid unicode code point at line 1 column 13"},
  });
}

std::string nested_trees(int containers) {
  std::string open, close;
  for (int i = 0; i < containers; ++i) {
    bool last = i == containers - 1;
    if (i % 2 == 0) {
      open += last ? "{}" : "{\"kids\":";
      if (!last) close = "}" + close;
    } else {
      open += last ? "[]" : "[";
      if (!last) close = "]" + close;
    }
  }
  return open + close;
}

TEST(ReadingRules, NestingBudget) {
  EXPECT_TRUE(from_json<Tree>(nested_trees(127)).has_value());
  auto deep = from_json<Tree>(nested_trees(128));
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error().text(), "recursion limit exceeded at line 1 column 576");
  // The same depth inside a skipped value costs nothing.
  std::string skipped = "{\"other\":" + std::string(500, '[') + std::string(500, ']') + "}";
  EXPECT_TRUE(from_json<Tree>(skipped).has_value());
  // Depth far beyond the budget fails cleanly, without exhausting the stack.
  EXPECT_FALSE(from_json<Tree>(nested_trees(100000)).has_value());
}

TEST(ReadingRules, CollectionsKeepOrderAndLastValue) {
  check_cases<Collections>({
      {R"({"counts":{"b":1,"a":2,"b":3},"tags":["z","a","z"],"modes":["writer","shared"]})",
       R"({"counts":{"a":2,"b":3},"tags":["a","z"],"modes":["writer","shared"]})"},
      {R"({"counts":[1]})", "invalid type: sequence, expected a map at line 1 column 10"},
      {R"({"tags":"a"})", "invalid type: string \"a\", expected a sequence at line 1 column 11"},
      {R"({"tags":[1]})", "invalid type: integer `1`, expected a string at line 1 column 10"},
      {R"({"modes":["x"]})", "unknown variant `x`, expected one of `shared`, `writer`, `exclusive` at line 1 column 13"},
  });
}

// ---------------------------------------------------------------------------
// Reading an already parsed value: the same rules, messages without positions.

template <class T>
std::string value_outcome(const char* json_text) {
  return outcome(from_json_value<T>(nlohmann::json::parse(json_text)));
}

TEST(ReadingRules, ParsedValues) {
  EXPECT_EQ(value_outcome<Sample>(R"({"count":1,"name":"a"})"), kMinimal);
  EXPECT_EQ(value_outcome<Sample>(R"({"count":1})"), "missing field `name`");
  EXPECT_EQ(value_outcome<Sample>(R"({"name":"a","count":-1})"), "invalid value: integer `-1`, expected u32");
  EXPECT_EQ(value_outcome<Sample>(R"({"name":"a","count":1.5})"),
            "invalid type: floating point `1.5`, expected u32");
  EXPECT_EQ(value_outcome<Sample>(R"({"name":"a","count":1,"mode":"writer","access":"shared"})"),
            "duplicate field `mode`");
  EXPECT_EQ(value_outcome<Sample>(R"(["a",1])"), "invalid length 2, expected struct Sample with 8 elements");
  EXPECT_EQ(value_outcome<Sample>(R"(["a",1,null,[],false,null,"shared",0,9])"),
            "invalid length 9, expected fewer elements in array");
  EXPECT_EQ(value_outcome<Sample>(R"("x")"), "invalid type: string \"x\", expected struct Sample");
  EXPECT_EQ(value_outcome<Strict>(R"({"version":1,"id":"x","z":1})"),
            "unknown field `z`, expected `version` or `id`");
  EXPECT_EQ(value_outcome<Sample>(R"({"name":"a","count":1,"mode":{"writer":null}})"),
            R"({"name":"a","count":1,"items":[],"flag":false,"inner":null,"mode":"writer"})");
  EXPECT_EQ(value_outcome<Sample>(R"({"name":"a","count":1,"mode":{"writer":null,"shared":null}})"),
            "invalid length 2, expected map with a single key");
  EXPECT_EQ(value_outcome<Sample>(R"({"name":"a","count":1,"mode":5})"),
            "invalid type: integer `5`, expected string or map");
  EXPECT_EQ(value_outcome<Sample>(R"({"name":"a","count":1,"mode":"nope"})"),
            "unknown variant `nope`, expected one of `shared`, `writer`, `exclusive`");
}

// ---------------------------------------------------------------------------
// Long lists are read one element at a time.

TEST(ListReader, ReadsOneElementAtATime) {
  std::string text = "[";
  for (int i = 0; i < 1000; ++i) text += (i ? "," : "") + std::string(R"({"n":)") + std::to_string(i) + "}";
  text += "]\n";
  MemorySource source(text, 7);
  ListReader<Inner> list(source, 16);
  std::uint32_t expected = 0;
  for (;;) {
    auto next = list.next();
    ASSERT_TRUE(next.has_value()) << next.error().text();
    if (!*next) break;
    EXPECT_EQ((*next)->n, expected++);
  }
  EXPECT_EQ(expected, 1000u);
}

TEST(ListReader, StopsAtTheFirstFailure) {
  ListReader<Inner> list(R"([{"n":1},{"n":"x"},{"n":3}])");
  EXPECT_EQ(list.next().value()->n, 1u);
  auto bad = list.next();
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().text(), "invalid type: string \"x\", expected u32 at line 1 column 17");
  EXPECT_FALSE(list.next().has_value());

  ListReader<Inner> trailing(R"([{"n":1}] x)");
  EXPECT_TRUE(trailing.next().has_value());
  auto end = trailing.next();
  ASSERT_FALSE(end.has_value());
  EXPECT_EQ(end.error().text(), "trailing characters at line 1 column 11");
}

TEST(ByteSource, FailureIsPassedOn) {
  struct Broken : ByteSource {
    Result<std::size_t> read(char*, std::size_t) override {
      return fail(EngineError(IoError::os(IoKind::Other, 1117, "device error")));
    }
  } broken;
  auto r = from_json<Inner>(broken);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is_io());
}

}  // namespace
}  // namespace bk::record::sample

namespace bk::record::sample {
namespace {

// Damaged input of every kind gets an error, never a crash, and reading from
// memory and from a byte-wise source always agree.
TEST(ReadingRules, DamagedInputNeverCrashes) {
  const std::string base =
      R"({"name":"a\u00e9","count":7,"note":"n","items":[1,2,18446744073709551615],"flag":true,)"
      R"("inner":{"n":3},"mode":"writer","size":5,"x":[{"y":-1.5e3},null,"z"]})";
  std::uint64_t state = 0x9E3779B97F4A7C15ULL;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  const char interesting[] = {'{', '}', '[', ']', '"', '\\', ',', ':', '-', '0', '9', 'e', '.', 'n', 't', ' ',
                              '\n', '\x00', '\x7f', '\xc3', '\xff'};
  for (int i = 0; i < 20000; ++i) {
    std::string doc = base;
    int edits = 1 + static_cast<int>(next() % 4);
    for (int e = 0; e < edits; ++e) {
      std::size_t at = next() % doc.size();
      switch (next() % 3) {
        case 0: doc[at] = interesting[next() % sizeof interesting]; break;
        case 1: doc.erase(at, 1 + next() % 5); break;
        default: doc.insert(at, 1, interesting[next() % sizeof interesting]);
      }
      if (doc.empty()) doc = "{";
    }
    std::string direct = outcome(from_json<Sample>(doc));
    MemorySource bytewise(doc, 1);
    EXPECT_EQ(outcome(from_json<Sample>(bytewise)), direct) << doc;
  }
}

}  // namespace
}  // namespace bk::record::sample
