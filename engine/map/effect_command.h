#pragma once
// The effect command (code 290): effects on a range of pictures, on one character (flash, shake,
// tint, opacity, fixed cell, height, pixel shift, image and overlay files), on the map zoom and
// on the screen mask with its transition image. It only sets the effects up; the pictures, the
// character update and sprite, the map view and the mask transition run them frame by frame.
#include <cstdint>

namespace engine {

class EventInterpreter;

// Runs the interpreter's current command; always finishes it.
bool CmdEffect(EventInterpreter& interpreter);

// Registers the handler with the dispatcher.
void RegisterEffectCommand();

// Red, green and blue of an effect (-100 to 100 each, clamped) packed as colour bytes with 100
// neutral: red x 65,536 + green x 256 + blue.
int32_t PackEffectColour(int32_t red, int32_t green, int32_t blue);

}  // namespace engine
