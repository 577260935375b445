/*
 * Fetches the devices from the engine's services anew at each call.
 */
#include "engine/shell/input_devices.h"

#include "engine/data/engine_services.h"

namespace engine {

InputDevices& GetInputDevices() { return *Services().input_devices; }

}  // namespace engine
