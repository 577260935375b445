/*
 * Looks up the installed variable world, whose services pointer must be set before any call.
 */
#include "engine/events/variable_world.h"

#include "engine/data/engine_services.h"

namespace engine {

VariableWorld& GetVariableWorld() { return *Services().variable_world; }

}  // namespace engine
