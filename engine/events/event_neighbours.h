#pragma once
// What the event interpreter reaches above its layer: the map world (map events, their pages,
// start requests, locks, erase fades, moving characters, the scroll and the page refresh), the
// message and choice windows, the text front's control-code expansion, the key-input handles, the
// pictures and the sound manager.
// They are the events member of the engine's services; engine/game fills it (named idle
// stand-ins until the map world, the windows and the text front are built) and tests fill it
// with recording fakes.
#include <array>
#include <cstdint>
#include <functional>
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
  virtual MapScroll Scroll() { return MapScroll{}; }
  // Sets the horizontal or vertical scroll, in quarter pixels.
  virtual void SetScroll(bool /*horizontal*/, int64_t /*quarter_pixels*/) {}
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
  virtual int32_t ChoiceCursor() { return -1; }
};

// How a text is expanded.
enum class TextExpansion { kPlain, kMessage };

// What the restart of the whole program asks of the layers above and of the process. Empty
// members are skipped.
struct ProgramRestart {
  // Releases every graph, sound and font handle and ends the media layer.
  std::function<void()> release_media;
  // The frame-skip setting "Game.ini" keeps.
  std::function<int32_t()> frame_skip;
  // Removes the fonts start-up registered for the game.
  std::function<void()> remove_private_fonts;
  // Starts the program's own executable with `argv` (the program name first) in the current
  // folder: 0, or the error number of the failed start.
  std::function<int(const std::vector<std::string>& argv)> spawn;
  std::vector<std::string> argv;  // the command line the program was started with
  std::string working_folder;     // the current folder at start-up
};

struct EventNeighbours {
  EventWorld* world = nullptr;
  MessageHandoff* messages = nullptr;
  // The control-code expansion of a text for a running event (map event, common event, map).
  std::function<std::string(std::string_view text, int32_t map_event, int32_t common_event, int32_t map,
                            TextExpansion mode)>
      expand_text_codes;
  // The text front's turning of a text's escape forms back into the control codes a user
  // types; when empty, only the escaped backslash is turned back (UnescapeWithTextFront).
  std::function<std::string(std::string_view text)> unescape_control_codes;
  // The media layer's key-input handles, touch points and key-input drawing.
  KeyInputOperations* key_input = nullptr;
  // The font face the text front chose for the game (the string-input box's font).
  std::function<std::string()> game_font_face;
  // Moves the mouse cursor to a point of the client area (screen pixels); may be empty.
  std::function<void(int32_t x, int32_t y)> move_mouse;
  // Deletes the text fonts so that texts are built again; may be empty.
  std::function<void()> clear_font_cache;
  // The pictures and the sound manager (engine/pictures, engine/text_sound).
  PictureOperations* pictures = nullptr;
  SoundOperations* sound = nullptr;
  // The picture bands, picture effects and the mask transition (null: NoPictureEffectsYet).
  PictureEffects* picture_effects = nullptr;
  // The map world's tile, passability and character queries (engine/map).
  MapQueries* map = nullptr;
  ProgramRestart restart;
};

// A text with its escape forms turned back into typed control codes, through the neighbour.
std::string UnescapeWithTextFront(std::string_view text);

// The neighbours in use: the events member of the installed services.
EventNeighbours& GetEventNeighbours();

}  // namespace engine
