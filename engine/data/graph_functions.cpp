#include "engine/data/graph_functions.h"

namespace engine {
namespace graph_functions_detail {

GraphFunctions Defaults() {
  GraphFunctions functions;
  functions.make_graph_from_memory = [](const void*, int32_t) { return int32_t{-1}; };
  functions.reload_graph_from_memory = [](const void*, int32_t, int32_t) {};
  functions.make_derived_graph = [](int32_t, int32_t, int32_t, int32_t, int32_t) { return int32_t{-1}; };
  functions.get_graph_size = [](int32_t, int32_t& width, int32_t& height) {
    width = 0;
    height = 0;
    return int32_t{-1};
  };
  functions.release_graph = [](int32_t) {};
  return functions;
}

}  // namespace graph_functions_detail

GraphFunctions& GetGraphFunctions() {
  static GraphFunctions functions = graph_functions_detail::Defaults();
  return functions;
}

void ResetGraphFunctions() { GetGraphFunctions() = graph_functions_detail::Defaults(); }

}  // namespace engine
