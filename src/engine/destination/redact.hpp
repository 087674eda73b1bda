#pragma once
// The one place that decides what counts as a secret inside a text that says
// where a destination lives: the user information of the first URL, and the
// values of parameters named like secrets.

#include <string>
#include <string_view>

namespace bk::destination {

// Trims white space from both ends; removes the user name and password (up to
// and including the last "@") from the authority after the first "://"; then
// replaces the value after every "password=", "pass=", "passwd=", "secret=" and
// "token=" (letters in any case, anywhere in the text) with "<redacted>", up to
// the next line feed, carriage return, space, "&" or ";". Never fails, and
// redacting a redacted text changes nothing.
std::string redact_destination_text(std::string_view text);

}  // namespace bk::destination
