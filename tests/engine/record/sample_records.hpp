#pragma once
// Small records that exercise every value kind of the codec.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/record/describe.hpp"

namespace bk::record::sample {

enum class Mode { Shared, Writer, Exclusive };

inline auto describe(tag<Mode>) {
  return enumeration<Mode>({{"shared", Mode::Shared}, {"writer", Mode::Writer}, {"exclusive", Mode::Exclusive}})
      .alias("Writer", Mode::Writer);
}

struct Inner {
  std::uint32_t n = 0;
  bool operator==(const Inner&) const = default;
};

inline auto describe(tag<Inner>) { return record<Inner>("Inner", field("n", &Inner::n)); }

struct Sample {
  std::string name;
  std::uint32_t count = 0;
  std::optional<std::string> note;
  std::vector<std::uint64_t> items;
  bool flag = false;
  std::optional<Inner> inner;
  Mode mode = Mode::Shared;
  std::uint64_t size = 0;
};

inline auto describe(tag<Sample>) {
  return record<Sample>("Sample",
                        field("name", &Sample::name),
                        field("count", &Sample::count),
                        field("note", &Sample::note).omit_when_absent(),
                        field("items", &Sample::items).or_default(),
                        field("flag", &Sample::flag).or_default(),
                        field("inner", &Sample::inner),
                        field("mode", &Sample::mode).or_value(Mode::Shared).alias("access"),
                        field<Usize>("size", &Sample::size).or_default().omit_when_default());
}

// A record that refuses unknown keys.
struct Strict {
  std::uint32_t version = 0;
  std::string id;
};

inline auto describe(tag<Strict>) {
  return record<Strict>("Strict", field("version", &Strict::version), field("id", &Strict::id))
      .refuse_unknown_keys();
}

struct One {
  std::string only;
};
inline auto describe(tag<One>) { return record<One>("One", field("only", &One::only)).refuse_unknown_keys(); }

struct Empty {};
inline auto describe(tag<Empty>) { return record<Empty>("Empty").refuse_unknown_keys(); }

// Every width and kind of number, for range checks.
struct Numbers {
  std::uint8_t u8 = 0;
  std::uint16_t u16 = 0;
  std::uint32_t u32 = 0;
  std::uint64_t u64 = 0;
  std::int8_t i8 = 0;
  std::int32_t i32 = 0;
  std::int64_t i64 = 0;
  double f = 0;
};
inline auto describe(tag<Numbers>) {
  return record<Numbers>("Numbers", field("u8", &Numbers::u8).or_default(), field("u16", &Numbers::u16).or_default(),
                         field("u32", &Numbers::u32).or_default(), field("u64", &Numbers::u64).or_default(),
                         field("i8", &Numbers::i8).or_default(), field("i32", &Numbers::i32).or_default(),
                         field("i64", &Numbers::i64).or_default(), field("f", &Numbers::f).or_default());
}

// Nesting through a list of itself.
struct Tree {
  std::vector<Tree> kids;
};
inline auto describe(tag<Tree>) { return record<Tree>("Tree", field("kids", &Tree::kids).or_default()); }

struct Collections {
  std::map<std::string, std::uint32_t> counts;
  std::set<std::string> tags;
  std::vector<Mode> modes;
};
inline auto describe(tag<Collections>) {
  return record<Collections>("Collections", field("counts", &Collections::counts).or_default(),
                             field("tags", &Collections::tags).or_default(),
                             field("modes", &Collections::modes).or_default());
}

}  // namespace bk::record::sample
