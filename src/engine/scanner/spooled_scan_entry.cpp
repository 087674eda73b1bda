#include "engine/scanner/spooled_scan_entry.hpp"

#include "engine/record/describe.hpp"

namespace bk::scanner {

auto describe(record::tag<SpooledFingerprint>) {
  using namespace bk::record;
  using F = SpooledFingerprint;
  return record<F>("SpooledFingerprint", field("method", &F::method), field("identity", &F::identity),
                   field("size", &F::size), field("mtime_ns", &F::mtime_ns), field("ctime_ns", &F::ctime_ns),
                   field("mode", &F::mode));
}

// The array form needs the first 8 values; `a`, `f` and `d` may be left off.
auto describe(record::tag<SpooledScanEntry>) {
  using namespace bk::record;
  using E = SpooledScanEntry;
  return record<E>("SpooledScanEntry", field("p", &E::path).omit_when_absent(),
                   field("b", &E::alt_path).omit_when_absent(), field("t", &E::file_type), field("s", &E::size),
                   field("m", &E::mtime), field("n", &E::mtime_ns).omit_when_absent(),
                   field("c", &E::created_at).omit_when_absent(), field("o", &E::mode),
                   field("a", &E::security_descriptor).absent_in_array().omit_when_absent(),
                   field("f", &E::fingerprint).absent_in_array().omit_when_absent(),
                   field("d", &E::details).absent_in_array().omit_when_absent());
}

const record::RecordCodec<SpooledFingerprint>& record_codec(record::tag<SpooledFingerprint>) {
  return record::described_codec<SpooledFingerprint>();
}
const record::RecordCodec<SpooledScanEntry>& record_codec(record::tag<SpooledScanEntry>) {
  return record::described_codec<SpooledScanEntry>();
}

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
