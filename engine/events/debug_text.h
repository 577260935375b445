#pragma once
// Entries of the test-play debug text (DebugText, engine/shell/error_report.h), written in the
// game's code page: the debug-text command's lines and the value watch's lines.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/shell/error_report.h"

namespace engine {

// " -->[" and the running command's location: "MapEv%d/" (a map event), "ｺﾓﾝ%d/" (a common
// event) and "%d行]".
std::string DebugLocationSuffix();

// Appends a UTF-8 entry in the game's code page and "\r\n" while the debug window is open
// (keeping the text within kDebugTextLimit); the debug text counts as changed in any case.
void AppendDebugEntry(const std::string& entry);

// A store into a watched id while the debug window is open: "# ValWatch=>  id = value" with
// the location, on two lines.
void WriteValueWatch(int32_t id, const std::string& value);
void WriteValueWatch(int32_t id, int32_t value);

// A picture command or effect on pictures first to last while the debug window is open: for
// each watched number among them, ascending, "# PictureWatch=> n <operation>" with the
// location, on two lines.
void WritePictureWatch(int32_t first, int32_t last, const std::string& operation);

}  // namespace engine
