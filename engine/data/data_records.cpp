/*
 * Keeps one process-wide pointer that the engine's record owner sets; reading through it while
 * null aborts.
 */
#include "engine/data/data_records.h"

#include <cstdio>
#include <cstdlib>

namespace engine {
namespace data_records_detail {

const DataRecords* bound = nullptr;

}  // namespace data_records_detail

const DataRecords& BoundDataRecords() {
  if (data_records_detail::bound == nullptr) {
    std::fprintf(stderr, "ostel: a game-data record was used before the engine built its records\n");
    std::abort();
  }
  return *data_records_detail::bound;
}

const DataRecords* BindDataRecords(const DataRecords* records) {
  const DataRecords* before = data_records_detail::bound;
  data_records_detail::bound = records;
  // Handing back the earlier pointer lets a caller restore it with a second call.
  return before;
}

}  // namespace engine
