/*
 * Turns the mode of an event text into expansion settings for the shared expander; the class
 * methods forward to this, the control-code routine and the font cache, and keep no state.
 */
#include "engine/text_sound/event_text.h"

#include "engine/events/variable_store.h"
#include "engine/text_sound/font_cache.h"
#include "engine/text_sound/text_codes.h"
#include "engine/text_sound/text_expansion.h"

namespace engine {

std::string ExpandEventText(std::string_view text, int32_t map_event, int32_t common_event, int32_t map,
                            TextExpansion mode) {
  TextExpansionSettings settings;
  settings.event_id = map_event;
  settings.common_event_id = common_event;
  settings.map_id = map;
  // Modes other than kFileName and kMessage leave this false and keep the default affix and
  // number-line settings.
  settings.references_only = mode == TextExpansion::kFileName;
  if (mode == TextExpansion::kMessage) {
    VariableStore& store = GetVariableStore();
    settings.with_affixes = true;
    // Both affixes are fetched on each message call, so none is cached here.
    settings.prefix = store.GetString(9900026);
    settings.suffix = store.GetString(9900027);
    settings.allow_number_line = true;
  }
  return ExpandTextCodes(text, settings);
}

std::string LiveTextFront::ExpandTextCodes(std::string_view text, int32_t map_event, int32_t common_event,
                                           int32_t map, TextExpansion mode) {
  return ExpandEventText(text, map_event, common_event, map, mode);
}

// Without engine:: the name would find this method itself and recurse endlessly.
std::string LiveTextFront::UnescapeControlCodes(std::string_view text) { return engine::UnescapeControlCodes(text); }

std::string LiveTextFront::GameFontFace() { return GetFontCache().faces[0]; }

void LiveTextFront::ClearFontCache() { GetFontCache().Clear(); }

}  // namespace engine
