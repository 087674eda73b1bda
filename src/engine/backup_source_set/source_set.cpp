#include "engine/backup_source_set/source_set.hpp"

#include "engine/record/record.hpp"

namespace bk::backup_source_set {

std::string source_set_compact_text(const BackupSourceSet& set) { return record::to_json(set); }

}  // namespace bk::backup_source_set
