/*
 * Looks the graph front end up in the services anew at each call.
 */
#include "engine/data/graph_functions.h"

#include "engine/data/engine_services.h"

namespace engine {

GraphFunctions& GetGraphFunctions() { return *Services().graph_functions; }

}  // namespace engine
