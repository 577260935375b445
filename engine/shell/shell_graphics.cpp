/*
 * Looks up the graphics member on each call and keeps no pointer.
 */
#include "engine/shell/shell_graphics.h"

#include "engine/data/engine_services.h"

namespace engine {

ShellGraphics& GetShellGraphics() { return *Services().graphics; }

}  // namespace engine
