#include "engine/crypto/secret.hpp"

#include <sodium.h>

namespace bk::crypto {

bool Key32::operator==(const Key32& other) const { return sodium_memcmp(data(), other.data(), kSize) == 0; }

}  // namespace bk::crypto
