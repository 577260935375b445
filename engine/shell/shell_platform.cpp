/*
 * Looks up the platform member on each call and keeps no pointer.
 */
#include "engine/shell/shell_platform.h"

#include "engine/data/engine_services.h"

namespace engine {

ShellPlatform& GetShellPlatform() { return *Services().platform; }

}  // namespace engine
