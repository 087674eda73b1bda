#pragma once
// Reading and writing whole records. Include this (with the record's own header)
// wherever records are stored or exchanged.
//
//   Result<RepoConfig> cfg = record::from_json<RepoConfig>(bytes);      // whole input
//   Result<RepoConfig> cfg = record::from_json_value<RepoConfig>(value);  // parsed value
//   std::string text = record::to_json(cfg);            // compact
//   std::string text = record::to_json_pretty(cfg);     // two-space indented
//   nlohmann::json value = record::to_json_value(cfg);  // parsed value (keys sorted)
//
// Reading failures are `EngineError::json` with the reader's message (text
// input adds " at line L column C"); a failing byte source passes its own error on.

#include <optional>
#include <string>
#include <string_view>

#include "engine/error/engine_error.hpp"
#include "engine/record/describe.hpp"

namespace bk::record {

namespace detail {
template <class F>
auto guarded(F&& body) -> Result<decltype(body())> {
  try {
    return body();
  } catch (ReadFailure& f) {
    return fail(EngineError::json(f.code, f.text()));
  } catch (SourceFailure& f) {
    return fail(std::move(f.error));
  }
}
}  // namespace detail

// Reads one `T` that makes up the whole input (whitespace may follow).
template <class T>
Result<T> from_json(std::string_view text) {
  return detail::guarded([&] {
    JsonReader r(text);
    T out{};
    Codec<T>::read(r, out);
    r.end_of_input();
    return out;
  });
}

template <class T>
Result<T> from_json(ByteSource& source) {
  return detail::guarded([&] {
    JsonReader r(source);
    T out{};
    Codec<T>::read(r, out);
    r.end_of_input();
    return out;
  });
}

template <class T, class J>
Result<T> from_json_value(const J& value) {
  return detail::guarded([&] {
    T out{};
    Codec<T>::read_value(value, out);
    return out;
  });
}

// Reads a `T` inside a larger reading, sharing its nesting budget. Throws the
// reader's failures; use it from codecs and streaming readers.
template <class T>
void read_value(JsonReader& r, T& out) {
  Codec<T>::read(r, out);
}

template <class T>
void write_json(std::string& out, const T& value, Layout layout = Layout::Compact) {
  JsonWriter w(out, layout);
  Codec<T>::write(w, value);
}

template <class T>
std::string to_json(const T& value) {
  std::string out;
  write_json(out, value, Layout::Compact);
  return out;
}

template <class T>
std::string to_json_pretty(const T& value) {
  std::string out;
  write_json(out, value, Layout::Pretty);
  return out;
}

template <class T>
nlohmann::json to_json_value(const T& value) {
  return Codec<T>::to_value(value);
}

// What a `ListReader` asks of its input beyond the element form.
template <class T>
struct ListRules {
  // What an input that is not an array is told it should be.
  std::string_view expected = "a sequence";
  // Checks each element right after it is read; its failure ends the reading.
  Status (*check)(const T&) = nullptr;
};

// Reads a top-level JSON array one element at a time, so a long list never has
// to be held in memory. After the last element the rest of the input must be
// whitespace.
template <class T>
class ListReader {
 public:
  explicit ListReader(std::string_view text, ListRules<T> rules = {}) : reader_(text), rules_(rules) {}
  explicit ListReader(ByteSource& source, std::size_t buffer_size = 64 * 1024, ListRules<T> rules = {})
      : reader_(source, buffer_size), rules_(rules) {}

  // The next element; nullopt after the last one.
  Result<std::optional<T>> next() {
    if (failed_) return fail(*failed_);
    if (done_) return std::optional<T>();
    auto result = detail::guarded([&]() -> std::optional<T> {
      if (!started_) {
        reader_.begin_seq(rules_.expected);
        started_ = true;
      }
      if (!reader_.has_next_element(first_)) {
        reader_.leave_nested();
        reader_.end_seq();
        reader_.end_of_input();
        done_ = true;
        return std::nullopt;
      }
      T out{};
      Codec<T>::read(reader_, out);
      return out;
    });
    if (result && *result && rules_.check)
      if (Status checked = rules_.check(**result); !checked) result = fail(std::move(checked).error());
    if (!result) failed_ = result.error();
    return result;
  }

 private:
  JsonReader reader_;
  ListRules<T> rules_;
  bool started_ = false;
  bool first_ = true;
  bool done_ = false;
  std::optional<EngineError> failed_;
};

}  // namespace bk::record
