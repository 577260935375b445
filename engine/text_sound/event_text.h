#pragma once
// The text front as event execution calls it (TextFront, the text member of the events'
// neighbours): the expansion of event texts, the typed forms of control codes, the game's font
// face and the font cache's reset.
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/events/event_neighbours.h"

namespace engine {

// A message text is framed by system strings 26 and 27 and may start with a number line; the
// other texts are expanded as they are.
std::string ExpandEventText(std::string_view text, int32_t map_event, int32_t common_event, int32_t map,
                            TextExpansion mode);

class LiveTextFront final : public TextFront {
 public:
  std::string ExpandTextCodes(std::string_view text, int32_t map_event, int32_t common_event, int32_t map,
                              TextExpansion mode) override;
  std::string UnescapeControlCodes(std::string_view text) override;
  // The face the font cache chose for the game's first text slot.
  std::string GameFontFace() override;
  void ClearFontCache() override;
};

}  // namespace engine
