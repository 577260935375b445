/*
 * Reads the services' pointer anew on each call and caches nothing.
 */
#include "engine/shell/cursor_window.h"

#include "engine/data/engine_services.h"

namespace engine {

CursorWindow& GetCursorWindow() { return *Services().cursor_window; }

}  // namespace engine
