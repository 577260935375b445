/*
 * Fetches the installed picture effects, which must be set first.
 */
#include "engine/events/picture_effects.h"

#include "engine/events/event_neighbours.h"

namespace engine {

PictureEffects& GetPictureEffects() {
  return *GetEventNeighbours().picture_effects;
}

}  // namespace engine
