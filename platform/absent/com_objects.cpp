/*
 * Reports thread setup as successful, creates nothing, and so releases nothing.
 */
#include "platform/absent/com_objects.h"

namespace platform {

int InitializeComThread() { return 0; }

void* CreateSystemComObject(SystemComClass /*which*/) { return nullptr; }

void ReleaseSystemComObject(void* /*object*/) {}

}  // namespace platform
