/*
 * Builds the process's single test-play record on its first use.
 */
#include "engine/shell/test_play_record.h"

namespace engine {

TestPlayRecord& GetTestPlayRecord() {
  static TestPlayRecord record;
  return record;
}

}  // namespace engine
