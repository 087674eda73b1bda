#include "engine/scanner/spooled_scan_entry.hpp"

namespace bk::scanner {

Result<std::string> spooled_entry_path(const SpooledScanEntry& entry) {
  if (entry.path) return *entry.path;
  if (entry.alt_path) return fail_other("a listed item's name was damaged");
  return fail_other("a listed item had no path");
}

std::optional<SpooledFingerprint> usable_fingerprint(const SpooledScanEntry& entry) {
  if (!entry.fingerprint) return std::nullopt;
  const auto& method = entry.fingerprint->method;
  if (method != kWindowsFingerprintMethod && method != kUnixFingerprintMethod) return std::nullopt;
  return entry.fingerprint;
}

}  // namespace bk::scanner
