#pragma once
// What the game-data readers need of their neighbours, behind one small interface each:
// whole-file loading through the media layer's stream functions, and the engine shell's error
// report, message box, language setting and process end.
//
// They are members of the engine's services (engine/data/engine_services.h), which start-up
// fills and tests fill with recording ones.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

enum class FileLoad {
  kLoaded,      // the bytes hold the whole file
  kCannotOpen,  // the file does not exist or cannot be opened
  kDamaged,     // it opened, but its size is unknown, too large or the read came up short
};

// Reads a whole file (a plain file or an archive member alike) into bytes.
FileLoad LoadWholeFile(const std::string& path, std::vector<uint8_t>& bytes);

// The same for a name that a game gives (its events, its data): a plain file is found and
// opened only inside the game folder (file_helpers.h); archive members are found as ever.
FileLoad LoadGameFile(const std::string& path, std::vector<uint8_t>& bytes);

// Message-box buttons.
inline constexpr int kMessageBoxOk = 0;
inline constexpr int kMessageBoxOkCancel = 1;

struct DataServices {
  // An engine error: message (already translated and formatted), detail and location. Returns
  // when the player has dismissed it.
  std::function<void(const std::string& message, const std::string& detail,
                     const std::string& location)>
      report_error;
  // A blocking message box; returns the button chosen.
  std::function<int(const std::string& text, const std::string& caption, int buttons)> message_box;
  // The language of the system messages: 0 Japanese, 1 English.
  std::function<void(int language)> set_language;
  // The location text of the event command being run.
  std::function<std::string()> error_location;
  // Ends the process with the exit code. Callers go on safely when it returns (a test's
  // handler does).
  std::function<void(int code)> end_process;
};

// The handlers in use: the data member of the installed services.
DataServices& GetDataServices();

// Fills the "%s" and "%d" places of a message text in order with the given texts ("%%" gives
// "%"); places beyond the texts are left as they are. Message texts come from the catalogue,
// so they are never handed to printf.
std::string FillMessage(std::string_view format, std::initializer_list<std::string_view> values);

}  // namespace engine
