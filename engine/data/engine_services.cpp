/*
 * Holds the process-wide pointer that Services() dereferences; installing swaps it, and using it
 * while null prints to stderr and aborts.
 */
#include "engine/data/engine_services.h"

#include <cstdio>
#include <cstdlib>

namespace engine {
namespace engine_services_detail {

EngineServices* installed = nullptr;

void ReportNoServices() {
  std::fprintf(stderr, "ostel: the engine's services were used before start-up installed them\n");
  std::abort();
}

}  // namespace engine_services_detail

bool ServicesInstalled() { return engine_services_detail::installed != nullptr; }

EngineServices* InstallServices(EngineServices* services) {
  // Handed back so that a caller can install the earlier services again.
  EngineServices* before = engine_services_detail::installed;
  engine_services_detail::installed = services;
  return before;
}

}  // namespace engine
