#include "engine/data/data_records.h"

#include <cstdio>
#include <cstdlib>

namespace engine {
namespace data_records_detail {

DataRecords bound;
bool is_bound = false;

}  // namespace data_records_detail

const DataRecords& BoundDataRecords() {
  if (!data_records_detail::is_bound) {
    std::fprintf(stderr, "ostel: a game-data record was used before the engine built its records\n");
    std::abort();
  }
  return data_records_detail::bound;
}

void BindDataRecords(const DataRecords* records) {
  data_records_detail::is_bound = records != nullptr;
  data_records_detail::bound = records != nullptr ? *records : DataRecords();
}

}  // namespace engine
