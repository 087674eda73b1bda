#pragma once
// Table-driven checks of record forms: each case is an input and either the
// compact form written back after reading it or the reading error's text.
// Every input is read twice, from memory and from a source that hands out one
// byte at a time, and both readings must agree.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/record/record.hpp"

namespace bk::test {

struct RecordCase {
  std::string input;
  std::string expected;  // the compact form written back, or the error text
};

template <class T>
std::string read_outcome(const Result<T>& r) {
  return r ? record::to_json(*r) : r.error().text();
}

template <class T>
void check_record_cases(const std::vector<RecordCase>& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(read_outcome(record::from_json<T>(c.input)), c.expected) << c.input;
    record::MemorySource bytewise(c.input, 1);
    EXPECT_EQ(read_outcome(record::from_json<T>(bytewise)), c.expected) << "streamed: " << c.input;
  }
}

// Reads each input as a parsed value (the form front-end arguments and hub
// payloads take) and expects the same written form; error texts of value
// reading carry no position, so only success is compared.
template <class T>
void check_value_round_trips(const std::vector<std::string>& inputs) {
  for (const auto& input : inputs) {
    auto from_text = record::from_json<T>(input);
    ASSERT_TRUE(from_text) << input << ": " << from_text.error().text();
    auto from_value = record::from_json_value<T>(nlohmann::json::parse(input));
    ASSERT_TRUE(from_value) << input << ": " << from_value.error().text();
    EXPECT_EQ(record::to_json(*from_value), record::to_json(*from_text)) << input;
  }
}

}  // namespace bk::test
