/*
 * Thin adapters carry requests from the engine's lower layers to the systems that play runs on:
 * the event interpreter, variable store, map, pictures, text front, sound manager and media layer.
 * Many of them pass a call straight through. The shell's adapter holds only references to a sound
 * manager and text windows, which must outlive it. Some requests act at once, such as releasing
 * graphs; others set a flag in shared state, such as refreshRequest or tile_view_refresh, for
 * later frame work to pick up. Opening files and showing message boxes are free functions that the
 * adapters call.
 */
#include "engine/game/play_neighbours.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "engine/data/code_page.h"
#include "engine/data/common_event.h"
#include "engine/events/error_location.h"
#include "engine/events/event_interpreter.h"
#include "engine/events/variable_save_section.h"
#include "engine/events/variable_store.h"
#include "engine/game/debug_window.h"
#include "engine/game/game_scene.h"
#include "engine/game/hot_keys.h"
#include "engine/map/game_player.h"
#include "engine/map/map_save_section.h"
#include "engine/map/map_state.h"
#include "engine/pictures/picture.h"
#include "engine/pictures/picture_images.h"
#include "engine/pictures/picture_save_section.h"
#include "engine/shell/error_report.h"
#include "engine/shell/program_end.h"
#include "engine/shell/game_random.h"
#include "engine/shell/save_section.h"
#include "engine/text_sound/font_cache.h"
#include "engine/text_sound/message_icons.h"
#include "engine/text_sound/sound_manager.h"
#include "engine/text_sound/text_codes.h"
#include "engine/text_sound/text_windows.h"
#include "media/core/system_services.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/soft_image.h"
#include "media/window/library_init.h"
#include "media/window/main_window.h"
#include "media/window/window_geometry.h"
#include "platform/win32/window_system.h"

namespace engine {

void PlayDataServices::ReportError(const std::string& message, const std::string& detail, const std::string& location) {
  // The time a report waits for the player is no work of the frame it stopped.
  EngineClock& clock = *Services().clock;
  const uint64_t before = clock.Microseconds();
  // The engine:: prefix picks the shell's function; the bare name would find this method and call
  // it again without end.
  engine::ReportError(message, detail, location);
  // Moving the frame's start forward by the wait keeps it out of elapsed time measured from that
  // start: a report open from 5,000,000 to 8,000,000 microseconds adds 3,000,000.
  GetEventRunState().frame_start_us += clock.Microseconds() - before;
}

int PlayDataServices::MessageBox(const std::string& text, const std::string& caption, int buttons) {
  return ShowPlatformMessageBox(text, caption, buttons);
}

std::string PlayDataServices::ErrorLocation() { return ErrorLocationText(); }

void PlayDataServices::EndProcess(int code) { RequestProgramEnd(code); }

// The variable store is a record of the engine: the reader follows it across restarts.
int32_t PlayRecordNeighbours::ReadVariableNumber(int32_t id) { return GetVariableStore().GetNumber(id); }

InterpreterHandle PlayRecordNeighbours::MakeParallelInterpreter() { return EventInterpreter::Make(false); }

std::string PlayRecordNeighbours::ExpandEscapes(std::string_view text) { return ExpandEscapeBytes(text); }

// A 32-bit millisecond count wraps to 0 after about 49.7 days, so intervals must be taken by
// unsigned subtraction, not by comparing two readings.
uint32_t SystemClock::TickCount() { return MonotonicTickCount(); }

uint64_t SystemClock::Microseconds() { return ZiDiv::GetMicrosecondCount(); }

std::time_t SystemClock::WallTime() { return std::time(nullptr); }

InterpreterHandle PlayShellNeighbours::MakeMainInterpreter() { return EventInterpreter::Make(true); }

// Where event execution last recorded it was: the map event, the common event and the line.
void PlayShellNeighbours::RecordedLocation(int32_t& map_event, int32_t& common_event, int32_t& line) {
  const EventRunState& run = GetEventRunState();
  map_event = run.location_map_event;
  common_event = run.location_common_event;
  line = run.location_line;
}

// Putting the counter at its limit marks the frame's event budget as spent; StartFrameStepBudget
// sets it back to 0 before the next map update.
void PlayShellNeighbours::EndFrameSteps() { GetEventRunState().step_counter = kStepLimit; }

void PlayShellNeighbours::HandleHotKeys() { engine::HandleHotKeys(); }

void PlayShellNeighbours::UpdateDebugWindow() { DebugWindow::UpdateList(); }

// The caller owns the section it gets and must allow for null: the party has none while no player
// exists, and an id outside the four cases has none either. The map and party sections are made
// over the live objects, so the map state and player must be the intended ones at the time of the
// call.
std::unique_ptr<SaveSectionState> PlayShellNeighbours::MakeSaveSection(SaveSectionId id, Database& variable_database) {
  switch (id) {
    case SaveSectionId::kVariables: return MakeVariableSaveSection(variable_database);
    case SaveSectionId::kMap: return MakeMapSaveSection(CurrentMapState());
    case SaveSectionId::kParty: return CurrentPlayer() != nullptr ? MakePlayerSaveSection(*CurrentPlayer()) : nullptr;
    case SaveSectionId::kPictures: return MakePictureSaveSection();
  }
  return nullptr;
}

void PlayShellNeighbours::StopMusicAndSound() { sound_.StopBackgroundForLoad(); }

// Every graph goes; the pictures and their image cache with them (the load shows its own), and
// the next frame step prepares the tile view again.
void PlayShellNeighbours::ReleaseAllGraphs() {
  // Handles are released only while the media library is initialised; the picture list is cleared
  // and the tile view flagged in either case.
  if (ZiDiv::IsMediaLibraryInitialised() != 0) {
    ZiDiv::ReleaseAllGraphHandles();
    ZiDiv::ReleaseAllSoftImageHandles();
  }
  LivePictures().Clear(true);
  CurrentFrameStepState().tile_view_refresh = 1;
}

void PlayShellNeighbours::ClearFontCacheAndReloadIcons() {
  GetFontCache().Clear();
  LoadIconList();
}

// The common events as the editor has them now, prepared again.
void PlayShellNeighbours::ReloadCommonEvents() {
  CommonEventList& commons = GetCommonEventList();
  // Both indexes are emptied before the load so that no entry of the old list stays behind. The
  // name index is built after Load because it must describe the loaded events, and the variable
  // store prepares them last.
  commons.name_index.clear();
  commons.file_index.clear();
  if (commons.size() == 0) commons.Resize(1);
  commons.Load("BasicData/CommonEvent.dat");
  commons.BuildNameIndex();
  GetVariableStore().PrepareCommonEvents();
}

void PlayShellNeighbours::ClearSoundRequests() { sound_.ClearPendingRequests(); }

void PlayShellNeighbours::SetFontFaces(const std::vector<std::string>& faces) {
  // Extra faces are ignored and missing ones leave their slots alone: seven faces set slots 0 to
  // 4, two faces set only slots 0 and 1.
  for (size_t slot = 0; slot < faces.size() && slot < 5; ++slot) {
    GetFontCache().SetFace(static_cast<int32_t>(slot), faces[slot]);
  }
}

// The map is only flagged here, so its refresh waits for a map update. The party value is handed
// over at once, and is skipped while there is no player.
void PlayShellNeighbours::RefreshLoadedWorld() {
  CurrentMapState().refreshRequest = 1;
  if (Game_Player* player = CurrentPlayer()) player->TakePartyByte(GetSystemState().party_value);
}

void PlayShellNeighbours::ReloadWindowSkins() { windows_.ReloadSkins(); }

void PlayShellNeighbours::ReloadIcons() { LoadIconList(); }

// Any flag other than 0 is passed on as 1, so the picture code sees just two values.
void PlayShellNeighbours::ReloadPictureImages(int flag) { engine::ReloadPictureImages(flag == 0 ? 0 : 1); }

void PlayShellNeighbours::RequestTileViewRefresh() { CurrentFrameStepState().tile_view_refresh = 1; }

std::string PlayShellNeighbours::UnescapeBackslashes(const std::string& text) { return engine::UnescapeBackslashes(text); }

// The downloader writes its text into the variable store and clears the wait of the
// interpreter that started it, both on the main thread.
void PlayShellNeighbours::WriteDownloadedText(int32_t id, const std::string& text) {
  GetVariableStore().SetString(id, nullptr, text);
}

void PlayShellNeighbours::SetDownloadWait(EventInterpreter& interpreter, int32_t value) {
  interpreter.downloadWait = value;
}

int MediaShellPlatform::PumpMessages() { return ZiDiv::PumpWindowMessages(); }

void MediaShellPlatform::WaitMilliseconds(int milliseconds) { ZiDiv::WaitMilliseconds(milliseconds); }

bool MediaShellPlatform::CloseRequested() { return ZiDiv::GetWindowCloseRequested() != 0; }

void MediaShellPlatform::SetWindowTitle(const std::string& title) { ZiDiv::SetWindowTitle(title.c_str()); }

void MediaShellPlatform::SetClipboardText(const std::string& text) {
  // The text arrives as UTF-8 and the clipboard call takes UTF-16; the converted string is a
  // temporary that lives until the call returns.
  platform::WriteClipboardUtf16(Utf8ToUtf16(text).c_str());
}

void MediaShellPlatform::OpenWithAssociatedProgram(const std::string& file_name) { OpenWithDesktopProgram(file_name); }

// The window is resized by sending it a system command, as its own title bar buttons would, so the
// change goes through the window's usual message handling.
void MediaShellPlatform::SendWindowSizeCommand(bool maximise) {
  constexpr uint64_t kSysRestore = 0xF120, kSysMaximise = 0xF030;
  platform::SendWindowMessage(ZiDiv::GetMainWindowHandle(), platform::kWmSysCommand,
                              maximise ? kSysMaximise : kSysRestore, 0);
}

void MediaShellPlatform::FullScreenClientSize(int* width, int* height) {
  platform::DisplayInfo info{};
  // On failure neither output is written, so the caller must set both to usable values beforehand.
  if (platform::GetDisplayInfo(0, &info) != 0) return;
  // The frame's top lies above the client area: its offset is the title bar's height, negative.
  platform::ScreenRect framed{0, 0, 0, 0};
  // An empty client rectangle is widened to its frame, which makes framed.top the negative height
  // above the client area. With a usable area 1040 high and a top of -30, the height becomes 1010.
  // The width is the full usable width, without any deduction for side borders.
  platform::AdjustClientToWindow(static_cast<platform::WindowHandle>(ZiDiv::GetMainWindowHandle()), &framed,
                                 platform::WindowLook{1, 1, 0, 0});
  *width = info.usable.right - info.usable.left;
  *height = info.usable.bottom - info.usable.top + framed.top;
}

void MediaCursorWindow::ClipCursor(const ScreenRect* rect) {
  const auto window = static_cast<platform::WindowHandle>(ZiDiv::GetMainWindowHandle());
  // A null rectangle is passed on as null, which lifts the confinement, and must be caught before
  // the fields are read below.
  if (rect == nullptr) {
    platform::ConfineCursor(window, nullptr);
    return;
  }
  const platform::ScreenRect area{rect->left, rect->top, rect->right, rect->bottom};
  platform::ConfineCursor(window, &area);
}

void MediaCursorWindow::ClientOrigin(int& x, int& y) {
  platform::ScreenRect client{};
  // When the client rectangle cannot be had, it is zeroed again in case the call wrote part of it,
  // and the origin becomes 0, 0.
  if (platform::GetWindowClientRect(static_cast<platform::WindowHandle>(ZiDiv::GetMainWindowHandle()), &client) != 0) {
    client = {};
  }
  x = client.left;
  y = client.top;
}

// Both rates are fetched but only the horizontal one is answered, so callers use one rate for both
// directions. The starting 1.0 means no scaling.
double MediaCursorWindow::WindowScaleRate() {
  double x = 1.0, y = 1.0;
  ZiDiv::GetWindowScaleRate(&x, &y);
  return x;
}

int MediaCursorWindow::WindowMode() { return ZiDiv::GetWindowModeFlag(); }

void MediaCursorWindow::ShowMouseCursor(int shown) { ZiDiv::SetMouseCursorVisible(shown); }

void OpenWithDesktopProgram(const std::string& file_name) {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  // A variable that is set but empty counts as no display. One of the two is enough, since a
  // desktop may offer X11, Wayland or both.
  if ((x11 == nullptr || *x11 == 0) && (wayland == nullptr || *wayland == 0)) return;
  // A shell starts the opener in the background and ends at once, so nothing is left to reap.
  char shell[] = "/bin/sh";
  char option[] = "-c";
  // The file name reaches the script as "$1", never as part of its text, so spaces, quotes and
  // dollar signs in it are not interpreted by the shell. The output is discarded to keep the
  // opener's messages out of the game's own.
  char script[] = "xdg-open \"$1\" >/dev/null 2>&1 &";
  char name[] = "sh";
  // The argument array needs writable characters, so the name is copied; the copy must live until
  // the spawn call returns.
  std::string file = file_name;
  char* arguments[] = {shell, option, script, name, file.data(), nullptr};
  pid_t child = 0;
  // Waiting here collects the short-lived shell, not the opener. A failed start is passed over
  // silently, and the caller is not told.
  if (posix_spawn(&child, shell, nullptr, nullptr, arguments, environ) == 0) {
    int status = 0;
    waitpid(child, &status, 0);
  }
}

// The button choice is ignored and the answer is 0 whatever the player does, so callers cannot use
// it to tell one reply from another.
int ShowPlatformMessageBox(const std::string& text, const std::string& caption, int) {
  platform::ShowMessageBox(Utf8ToUtf16(text).c_str(), Utf8ToUtf16(caption).c_str());
  return 0;
}

}  // namespace engine
