#pragma once
// What the header of a record type needs: the declaration of its codec. The
// description and the reading and writing code built from it live in the
// type's own source file, so code that only holds or passes the record, or
// reads and writes it through record.hpp, never compiles them.
//
//   // pack_ref.hpp
//   struct PackRef { std::string id; std::uint64_t length = 0; };
//   const record::RecordCodec<PackRef>& record_codec(record::tag<PackRef>);
//
//   // pack_ref.cpp
//   auto describe(record::tag<PackRef>) { return record::record<PackRef>(...); }
//   const record::RecordCodec<PackRef>& record_codec(record::tag<PackRef>) {
//     return record::described_codec<PackRef>();
//   }
//
// Enumerations of names stay described in their headers (enumeration.hpp is
// as light as this one).

#include <concepts>

#include <nlohmann/json_fwd.hpp>

namespace bk::record {

template <class T>
struct tag {};

class JsonReader;
class JsonWriter;
class RecordShape;

// How values of a type are read and written; specialised for every type a
// record may hold (codec.hpp).
template <class T>
struct Codec;

// The reading and writing of one declared type, built once from its description.
template <class T>
class RecordCodec {
 public:
  virtual void read(JsonReader& r, T& out) const = 0;
  virtual void read_value(const nlohmann::json& v, T& out) const = 0;
  virtual void read_value(const nlohmann::ordered_json& v, T& out) const = 0;
  virtual void write(JsonWriter& w, const T& v) const = 0;
  virtual nlohmann::json to_value(const T& v) const = 0;
  // The fields of a record (a tagged form reads them beside its tag); null
  // for the other forms.
  virtual const RecordShape* members() const { return nullptr; }

 protected:
  ~RecordCodec() = default;
};

// A type whose codec its header declares.
template <class T>
concept DeclaredCodec = requires {
  { record_codec(tag<T>{}) } -> std::same_as<const RecordCodec<T>&>;
};

template <DeclaredCodec T>
struct Codec<T> {
  static void read(JsonReader& r, T& out) { record_codec(tag<T>{}).read(r, out); }
  template <class J>
  static void read_value(const J& v, T& out) {
    record_codec(tag<T>{}).read_value(v, out);
  }
  static void write(JsonWriter& w, const T& v) { record_codec(tag<T>{}).write(w, v); }
  static auto to_value(const T& v) { return record_codec(tag<T>{}).to_value(v); }
};

// A type described where it is used (tests, benchmarks, enumerations).
template <class T>
concept Described = requires { describe(tag<T>{}); };

// The description of `T`, built once.
template <Described T>
const auto& description_of() {
  static const auto d = describe(tag<T>{});
  return d;
}

}  // namespace bk::record
