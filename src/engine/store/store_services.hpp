#pragma once
// What the store area keeps in the engine context: the location holds that
// guard emulated creates, the counts of objects read through store views, and
// the remembered answers of the conditional-write check.

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "engine/context/engine_context.hpp"
#include "engine/store/object_reads.hpp"
#include "engine/store/repo_store.hpp"

namespace bk::store {

// Storage locations whose conditional writes were proven (or disproven),
// by cache key.
struct ConditionalWriteAnswers {
  std::mutex mutex;
  std::map<std::string, bool, std::less<>> answers;
};

struct StoreServices {
  std::shared_ptr<const LocationHolds> location_holds;  // never null
  RepositoryReadStats read_stats;
  RepositoryRangeReadStats range_read_stats;
  ConditionalWriteAnswers conditional_writes;
};

// With `holds` (none: no hold is ever registered).
std::shared_ptr<StoreServices> make_store_services(std::shared_ptr<const LocationHolds> holds);

inline StoreServices& store_services(const RepoStore& store) { return store.context().store_services(); }

}  // namespace bk::store
