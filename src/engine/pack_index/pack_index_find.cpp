#include "engine/pack_index/pack_index_find.hpp"

#include <memory>
#include <string>
#include <vector>

#include "engine/pack_index/pack_index_rules.hpp"
#include "engine/record/record.hpp"

namespace bk::pack_index {
namespace {

using record::Codec;
using record::JsonReader;

// A broken rule: a bare engine error without a position.
struct RuleFailure {
  EngineError error;
};

void require(Status s) {
  if (!s) throw RuleFailure{std::move(s).error()};
}

template <class F>
auto guarded(F&& body) -> Result<decltype(body())> {
  try {
    return body();
  } catch (record::ReadFailure& f) {
    return fail(EngineError::json(f.code, f.text()));
  } catch (record::SourceFailure& f) {
    return fail(std::move(f.error));
  } catch (RuleFailure& f) {
    return fail(std::move(f.error));
  }
}

// Walks one index object and hands each blob a search may want to `v`:
//   bool done()                      nothing more is wanted
//   bool passed_over(pack_id)        the pack's records are ignored
//   void begin_pack()                a new pack's blobs follow
//   void offer(pack_id, blob)        one blob of that pack
template <class Search>
void scan(JsonReader& r, Search& v) {
  r.begin_seq("a pack-index record array");
  std::string pack_id;
  std::vector<RequiredBlobRef> held;
  RequiredBlobRef blob;
  bool first = true;
  while (r.has_next_element(first)) {
    if (v.done()) {
      r.ignore_value();
      continue;
    }
    if (r.peek_ws() != '{') r.fail_invalid_type("a pack-index record");
    r.enter_nested();
    r.eat();
    bool have_pack_id = false;
    bool have_held = false;
    bool first_key = true;
    while (r.has_next_key(first_key)) {
      r.eat();
      std::string_view key = r.parse_str();
      bool is_pack_id = key == "pack_id";
      bool is_blobs = !is_pack_id && key == "blobs";
      r.parse_object_colon();
      if (is_pack_id) {
        Codec<std::string>::read(r, pack_id);
        have_pack_id = true;
      } else if (!is_blobs) {
        r.ignore_value();
      } else if (have_pack_id) {
        r.expect_seq("a pack-index blob array");
        have_pack_id = false;  // a further `blobs` needs a further `pack_id`
        if (v.done()) {
          r.ignore_value();
          continue;
        }
        require(check_pack_identity(pack_id));
        if (v.passed_over(pack_id)) {
          r.ignore_value();
          continue;
        }
        v.begin_pack();
        r.enter_nested();
        r.eat();
        bool first_blob = true;
        while (r.has_next_element(first_blob)) {
          if (v.done()) {
            r.ignore_value();
            continue;
          }
          Codec<RequiredBlobRef>::read(r, blob);
          v.offer(pack_id, blob);
        }
        r.leave_nested();
        r.end_seq();
      } else {
        r.expect_seq("a pack-index blob array");
        Codec<std::vector<RequiredBlobRef>>::read(r, held);
        have_held = true;
      }
    }
    r.leave_nested();
    r.end_map();
    if (!have_held) continue;
    if (!have_pack_id)
      throw RuleFailure{EngineError::other(ErrorCode::Corruption, "pack-index record missing pack_id")};
    if (v.done() || v.passed_over(pack_id)) continue;
    require(check_pack_identity(pack_id));
    v.begin_pack();
    for (const auto& b : held) {
      if (v.done()) break;
      v.offer(pack_id, b);
    }
  }
  r.leave_nested();
  r.end_seq();
  r.end_of_input();
}

// The location of `b`, sharing one pack-identity text per pack.
BlobLocation location_of(std::shared_ptr<const std::string>& shared, const std::string& pack_id,
                         const RequiredBlobRef& b) {
  require(check_blob_ref(b));
  if (!shared) shared = std::make_shared<const std::string>(pack_id);
  return BlobLocation{shared, b.offset, b.len, b.uncompressed_len, b.compression, b.frame_file_offset, b.frame_len};
}

struct FindOne {
  std::string_view wanted;
  const IdentitySet& passed;
  std::optional<BlobLocation> found;
  std::shared_ptr<const std::string> shared;

  bool done() const { return found.has_value(); }
  bool passed_over(std::string_view pack_id) const { return passed.contains(pack_id); }
  void begin_pack() { shared.reset(); }
  void offer(const std::string& pack_id, const RequiredBlobRef& b) {
    if (b.hash == wanted) found = location_of(shared, pack_id, b);
  }
};

struct FindWanted {
  const IdentitySet& wanted;
  LocationMap& results;
  const IdentitySet* passed;
  std::shared_ptr<const std::string> shared;

  bool done() const { return results.size() >= wanted.size(); }
  bool passed_over(std::string_view pack_id) const { return passed && passed->contains(pack_id); }
  void begin_pack() { shared.reset(); }
  void offer(const std::string& pack_id, const RequiredBlobRef& b) {
    if (!wanted.contains(b.hash)) return;
    BlobLocation loc = location_of(shared, pack_id, b);
    if (!results.contains(b.hash)) results.emplace(b.hash, std::move(loc));
  }
};

template <class Input>
Result<std::optional<BlobLocation>> find_in(Input& input, std::string_view wanted, const IdentitySet& passed_over) {
  return guarded([&] {
    JsonReader r = input();
    FindOne search{wanted, passed_over, std::nullopt, nullptr};
    scan(r, search);
    return std::move(search.found);
  });
}

template <class Input>
Status read_wanted_in(Input& input, const IdentitySet& wanted, LocationMap& results, const IdentitySet* passed) {
  if (results.size() >= wanted.size()) return {};
  auto done = guarded([&] {
    JsonReader r = input();
    FindWanted search{wanted, results, passed, nullptr};
    scan(r, search);
    return true;
  });
  if (!done) return fail(std::move(done).error());
  return {};
}

}  // namespace

Result<std::optional<BlobLocation>> find_blob_in_pack_index(std::string_view text, std::string_view wanted,
                                                            const IdentitySet& passed_over) {
  auto input = [&] { return JsonReader(text); };
  return find_in(input, wanted, passed_over);
}

Result<std::optional<BlobLocation>> find_blob_in_pack_index(record::ByteSource& source, std::string_view wanted,
                                                            const IdentitySet& passed_over) {
  auto input = [&] { return JsonReader(source, kIndexReadBuffer); };
  return find_in(input, wanted, passed_over);
}

Status read_wanted_pack_index_records(std::string_view text, const IdentitySet& wanted, LocationMap& results) {
  auto input = [&] { return JsonReader(text); };
  return read_wanted_in(input, wanted, results, nullptr);
}

Status read_wanted_pack_index_records(record::ByteSource& source, const IdentitySet& wanted, LocationMap& results) {
  auto input = [&] { return JsonReader(source, kIndexReadBuffer); };
  return read_wanted_in(input, wanted, results, nullptr);
}

Status read_wanted_pack_index_records(std::string_view text, const IdentitySet& wanted, LocationMap& results,
                                      const IdentitySet& passed_over) {
  auto input = [&] { return JsonReader(text); };
  return read_wanted_in(input, wanted, results, &passed_over);
}

Status read_wanted_pack_index_records(record::ByteSource& source, const IdentitySet& wanted, LocationMap& results,
                                      const IdentitySet& passed_over) {
  auto input = [&] { return JsonReader(source, kIndexReadBuffer); };
  return read_wanted_in(input, wanted, results, &passed_over);
}

}  // namespace bk::pack_index
