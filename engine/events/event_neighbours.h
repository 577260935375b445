#pragma once
// What the event interpreter reaches above its layer: the map world (map events, their pages,
// start requests, locks, erase fades, moving characters, the scroll and the page refresh), the
// message and choice windows, the text front, the key-input handles, the pictures, the sound
// manager and the program's restart. They are the events member of the engine's services:
// engine/game installs the live implementation of each, and tests replace single ones with
// recording fakes; every member is always set.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/data/event_data.h"
#include "engine/events/key_input_operations.h"
#include "engine/events/map_queries.h"
#include "engine/events/media_operations.h"
#include "engine/events/picture_effects.h"
#include "engine/shell/interpreter_ref.h"

namespace engine {

// The map scroll in quarter pixels, the map's size in tiles and its looping switches.
struct MapScroll {
  int64_t x = 0, y = 0;
  int32_t width = 0, height = 0;
  bool loop_x = false, loop_y = false;
};

// The map side of event execution, reached by map event id.
class EventWorld {
 public:
  virtual ~EventWorld() = default;
  // The ids of the current map's events in the order of the map's event list.
  virtual std::vector<int32_t> EventIds() = 0;
  virtual bool HasEvent(int32_t id) = 0;
  virtual int32_t PageCount(int32_t id) = 0;
  // The event's current page (-1 none) and that page's trigger.
  virtual int32_t CurrentPage(int32_t id) = 0;
  virtual int32_t PageTrigger(int32_t id) = 0;
  // The commands of page `page` of the event; null when the event or page does not exist.
  virtual const std::vector<EventCommand>* PageCommands(int32_t id, int32_t page) = 0;
  virtual bool StartRequested(int32_t id) = 0;
  virtual void SetStartRequest(int32_t id, bool requested) = 0;
  virtual bool BeingErased(int32_t id) = 0;
  // Saves the event's direction, turns it to the player and locks it, unless it is locked.
  virtual void LockFacingPlayer(int32_t id) = 0;
  // Clears the lock and turns the event back to its saved direction (unless fixed).
  virtual void ReleaseLock(int32_t id) = 0;
  virtual void StartEraseFade(int32_t id, int32_t frames) = 0;
  // A character by interpreter id (-2 the player, -3 to -7 followers, 0 and up map events) is
  // moving; false when there is no such character.
  virtual bool CharacterMoving(int32_t character) = 0;
  virtual bool AnyCharacterMoving() = 0;
  virtual bool ScrollRunning() = 0;
  virtual bool PageRefreshRequested() = 0;
  virtual void RequestPageRefresh() = 0;
  // Re-evaluates every map event's pages and clears the request.
  virtual void RefreshPages() = 0;
  // The scroll and the map's size; a world without a map answers zeros.
  virtual MapScroll Scroll() = 0;
  // Sets the horizontal or vertical scroll, in quarter pixels.
  virtual void SetScroll(bool horizontal, int64_t quarter_pixels) = 0;
};

// What the choice command hands the choice window.
struct ChoiceSetup {
  int32_t count = 0;          // argument 1 AND 15
  int32_t cancel_value = 0;   // ((argument 1 >> 4) AND 15) - 2
  int32_t options = 0;        // (argument 1 >> 8) AND 15
  std::array<std::string, 10> strings;  // the expanded choice texts
  std::string text;           // every choice text followed by "\n"
  int32_t indent = 0;         // where the chosen case is stored
  bool with_message = false;  // shown together with a message
  InterpreterRef waiter;      // whose waitMessage the window clears
};

// The message and choice windows' side of the hand-off.
class MessageHandoff {
 public:
  virtual ~MessageHandoff() = default;
  // A message or choice is pending (its window's text is not empty).
  virtual bool Busy() = 0;
  // Hands a message over (message state 1; `expanded` becomes the last message) and clears the
  // close-message request.
  virtual void ShowMessage(const std::string& text, const std::string& expanded, const InterpreterRef& waiter) = 0;
  virtual void ShowChoices(const ChoiceSetup& choices) = 0;
  // Choices that are all empty: no window; the close-choice request is set, the close-message
  // request cleared and the choice text emptied.
  virtual void NoChoices(const ChoiceSetup& choices) = 0;
  virtual void RequestCloseChoices() = 0;
  virtual void RequestCloseMessage() = 0;
  // The open choice window's cursor position; -1 when no choice is open.
  virtual int32_t ChoiceCursor() = 0;
};

// How a text is expanded: kPlain replaces the references and turns the typed control codes into
// their coded forms; kMessage also frames the text with the message prefix and suffix and reads
// its number line; kFileName (file names, URLs and the extended system command's texts) replaces
// only the references and leaves every other control code, and each backslash, as typed.
enum class TextExpansion { kPlain, kMessage, kFileName };

// What event execution asks of the text front (engine/text_sound).
class TextFront {
 public:
  virtual ~TextFront() = default;
  // The control-code expansion of a text for a running event (map event, common event, map).
  virtual std::string ExpandTextCodes(std::string_view text, int32_t map_event, int32_t common_event, int32_t map,
                                      TextExpansion mode) = 0;
  // A text's escape forms turned back into the control codes a user types.
  virtual std::string UnescapeControlCodes(std::string_view text) = 0;
  // The font face the text front chose for the game (the string-input box's font).
  virtual std::string GameFontFace() = 0;
  // Deletes the text fonts so that texts are built again.
  virtual void ClearFontCache() = 0;
};

// What the restart of the whole program asks of the layers above and of the process.
class ProgramRestart {
 public:
  virtual ~ProgramRestart() = default;
  // Destroys the test-play debug window when it is open.
  virtual void DestroyDebugWindow() = 0;
  // Releases every graph, sound and font handle and ends the media layer.
  virtual void ReleaseMedia() = 0;
  // The frame-skip setting "Game.ini" keeps.
  virtual int32_t FrameSkip() = 0;
  // Removes the fonts start-up registered for the game.
  virtual void RemovePrivateFonts() = 0;
  // The command line the program was started with (the program name first) and the current
  // folder at start-up, where it starts again (empty: where it is).
  virtual std::vector<std::string> CommandLine() = 0;
  virtual std::string WorkingFolder() = 0;
  // Starts the program's own executable with `argv` (the program name first) in the current
  // folder: 0, or the error number of the failed start.
  virtual int Spawn(const std::vector<std::string>& argv) = 0;
};

struct EventNeighbours {
  EventWorld* world = nullptr;
  MessageHandoff* messages = nullptr;
  TextFront* text = nullptr;
  // The media layer's key-input handles, touch points and key-input drawing.
  KeyInputOperations* key_input = nullptr;
  // The pictures and the sound manager (engine/pictures, engine/text_sound).
  PictureOperations* pictures = nullptr;
  SoundOperations* sound = nullptr;
  // The picture bands, picture effects and the mask transition.
  PictureEffects* picture_effects = nullptr;
  // The map world's tile, passability and character queries (engine/map).
  MapQueries* map = nullptr;
  ProgramRestart* restart = nullptr;
};

// A text with its escape forms turned back into typed control codes, through the text front.
std::string UnescapeWithTextFront(std::string_view text);

// The neighbours in use: the events member of the installed services.
EventNeighbours& GetEventNeighbours();

}  // namespace engine
