#pragma once
// The error report: every error the running game causes goes through ReportError, which logs
// it to "Game_ErrorLog.txt", adds it to the debug text, keeps it as the scene record's last
// error, paints the green error band and waits until the player dismisses it. Callers then go
// on with a neutral result of their own.
#include <cstddef>
#include <string>

namespace engine {

// message, detail and location are UTF-8; the message comes from the message catalogue.
void ReportError(const std::string& message, const std::string& detail, const std::string& location);

// The debug text the debug window shows: bytes in the game's character set, lines ended by
// "\r\n". The debug-text commands append to it too.
std::string& DebugText();

// The bytes of debug text kept: past them the older lines are dropped.
inline constexpr size_t kDebugTextLimit = 16 * 1024 * 1024;

// Keeps the debug text within kDebugTextLimit: an event that writes lines every frame, or an
// error that comes back every frame, would grow it without end. Past the bound the older lines
// go, down to half of it (at a line's start), so that each byte is moved at most once on the way.
void KeepDebugTextWithinLimit();

// Headless runs have no player to dismiss the band: with this on (the default when no display
// is present) the report returns right after drawing it. Tests switch it off to script the wait.
void SetErrorReportSkipsWait(bool skip);
bool ErrorReportSkipsWait();

// Writes the debug text to "DebugLog.txt" with "\n" line ends, opens it with its associated
// program when a display exists, and reports that it was saved. A write that fails shows its
// own message and nothing more.
void SaveDebugLog();

// The graphics-restore callback: reloads every graphic the engine owns after the device lost
// its graphs (flag 0 throughout).
void RestoreGraphics();
// The same reload on the engine's own request (flag 1); returns the transition mask graph the
// reload loaded (0 when none is in use, -1 when its load failed).
int ReloadAllGraphics();

}  // namespace engine
