#include "engine/crypto/argon2_kdf.hpp"

#include <sodium.h>

#include <fmt/format.h>

#include "engine/crypto/random_source.hpp"

namespace bk::crypto {
namespace {

std::optional<std::string_view> parameter_problem(std::uint32_t m_cost, std::uint32_t t_cost, std::uint32_t p_cost) {
  if (p_cost == 0) return "too few lanes";
  if (p_cost > 16777215) return "too many lanes";
  if (m_cost < 8) return "memory cost is too small";
  if (static_cast<std::uint64_t>(m_cost) < 8ull * p_cost) return "memory cost is too small for the number of lanes";
  if (t_cost == 0) return "time cost is too small";
  if (p_cost != 1) return "more than one lane is not supported";
  if (static_cast<std::uint64_t>(m_cost) * 1024 > crypto_pwhash_argon2id_MEMLIMIT_MAX) return "memory cost is too large";
  return std::nullopt;
}

}  // namespace

Result<Key32> derive_argon2id_key(std::span<const std::uint8_t> password, std::span<const std::uint8_t, 16> salt,
                                  std::uint32_t m_cost, std::uint32_t t_cost, std::uint32_t p_cost) {
  if (auto problem = parameter_problem(m_cost, t_cost, p_cost))
    return fail_other(fmt::format("argon2 params: {}", *problem));
  ensure_sodium();
  Key32 out;
  static const char kEmpty = 0;
  const char* text = password.empty() ? &kEmpty : reinterpret_cast<const char*>(password.data());
  if (crypto_pwhash_argon2id(out.data(), out.size(), text,
                             password.size(), salt.data(), t_cost, static_cast<std::size_t>(m_cost) * 1024,
                             crypto_pwhash_ALG_ARGON2ID13) != 0)
    return fail_other("argon2: the derivation failed (not enough memory)");
  return out;
}

}  // namespace bk::crypto
