#include "engine/events/picture_effects.h"

#include "engine/events/event_neighbours.h"

namespace engine {

PictureEffects& GetPictureEffects() {
  static NoPictureEffectsYet none;
  PictureEffects* installed = GetEventNeighbours().picture_effects;
  return installed != nullptr ? *installed : none;
}

}  // namespace engine
