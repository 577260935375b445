#include "engine/events/variable_save_section.h"

namespace engine {

std::unique_ptr<VariableSaveSection> MakeVariableSaveSection(Database&) { return nullptr; }

}  // namespace engine
