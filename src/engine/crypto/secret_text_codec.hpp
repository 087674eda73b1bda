#pragma once
// A record field that holds secret text (a password, an access key): read into
// a `SecretString`, and a value of the wrong type is reported by its type
// alone ("invalid type: integer, expected a string"), so a misplaced secret is
// never echoed in a reading message.
//
//   field<SecretTextCodec>("secret_access_key", &CloudCredentials::secret_access_key)

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/crypto/secret.hpp"
#include "engine/record/codec.hpp"

namespace bk::crypto {

struct SecretTextCodec {
  static void read(record::JsonReader& r, SecretString& out);
  template <class J>
  static void read_value(const J& v, SecretString& out) {
    if (!v.is_string()) record::fail_value(type_message(kind_of(v)));
    out = SecretString(std::string_view(v.template get_ref<const std::string&>()));
  }
  static void write(record::JsonWriter& w, const SecretString& v) { w.string(v.view()); }
  static nlohmann::json to_value(const SecretString& v) { return std::string(v.view()); }

  template <class J>
  static std::string_view kind_of(const J& v) {
    if (v.is_null()) return "null";
    if (v.is_boolean()) return "boolean";
    if (v.is_number_float()) return "floating point";
    if (v.is_number()) return "integer";
    if (v.is_array()) return "sequence";
    return "map";
  }
  static std::string type_message(std::string_view kind);
};

}  // namespace bk::crypto
