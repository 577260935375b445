#pragma once
// The variable store's part of a save state: a store of its own over the state's variable
// database, read and written through the save cursor. Its commit hands the variables to the
// live store and the stored random state to the engine's generator.
#include <memory>

#include "engine/shell/save_section.h"

namespace engine {

std::unique_ptr<VariableSaveSection> MakeVariableSaveSection(Database& variable_database);

}  // namespace engine
