/*
 * Holds the one shared generator, built on the first call.
 */
#include "engine/data/runtime_random.h"

namespace engine {

RuntimeRandom& MainRuntimeRandom() {
  static RuntimeRandom generator;
  return generator;
}

}  // namespace engine
