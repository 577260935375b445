#include "platform/absent/dynamic_module.h"

namespace platform {

DynamicModule* LoadDynamicModule(const char* /*file_name*/) { return nullptr; }

void* FindDynamicEntry(DynamicModule* module, const char* /*entry_name*/) {
  (void)module;
  return nullptr;
}

void FreeDynamicModule(DynamicModule* /*module*/) {}

}  // namespace platform
