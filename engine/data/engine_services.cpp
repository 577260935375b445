#include "engine/data/engine_services.h"

#include <cstdio>
#include <cstdlib>

namespace engine {
namespace engine_services_detail {

EngineServices* installed = nullptr;

}  // namespace engine_services_detail

EngineServices& Services() {
  if (engine_services_detail::installed == nullptr) {
    std::fprintf(stderr, "ostel: the engine's services were used before start-up installed them\n");
    std::abort();
  }
  return *engine_services_detail::installed;
}

bool ServicesInstalled() { return engine_services_detail::installed != nullptr; }

EngineServices* InstallServices(EngineServices* services) {
  EngineServices* before = engine_services_detail::installed;
  engine_services_detail::installed = services;
  return before;
}

}  // namespace engine
