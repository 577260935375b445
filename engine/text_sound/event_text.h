#pragma once
// The text front's expansion as event execution calls it (EventNeighbours::expand_text_codes).
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/events/event_neighbours.h"

namespace engine {

// A message text is framed by system strings 26 and 27 and may start with a number line; the
// other texts are expanded as they are.
std::string ExpandEventText(std::string_view text, int32_t map_event, int32_t common_event, int32_t map,
                            TextExpansion mode);

}  // namespace engine
