#pragma once
// What the game-data readers need of their neighbours, behind one small interface each:
// whole-file loading through the media layer's stream functions, and the engine shell's error
// report, message box and process end (DataServices, a member of the engine's services,
// engine/data/engine_services.h).
#include <cstdint>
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

// The most bytes a whole-file read takes: 2 GiB less one.
inline constexpr size_t kWholeFileLimit = 0x7FFFFFFF;

// Reads a whole file (a plain file or an archive member alike) into bytes. A file longer than
// kWholeFileLimit is kDamaged; one longer than `head` (below kWholeFileLimit) gives its first
// `head` bytes alone, as kLoaded.
FileLoad LoadWholeFile(const std::string& path, std::vector<uint8_t>& bytes, size_t head = kWholeFileLimit);

// The same for a name that a game gives (its events, its data): a plain file is found and
// opened only inside the game folder (file_helpers.h); archive members are found as ever.
FileLoad LoadGameFile(const std::string& path, std::vector<uint8_t>& bytes, size_t head = kWholeFileLimit);

// Message-box buttons.
inline constexpr int kMessageBoxOk = 0;
inline constexpr int kMessageBoxOkCancel = 1;

// What the game-data readers and every layer above ask of the engine shell's error report and
// of the process. engine/game implements it whole for play; tests install recording ones.
class DataServices {
 public:
  virtual ~DataServices() = default;
  // An engine error: message (already translated and formatted), detail and location. Returns
  // when the player has dismissed it.
  virtual void ReportError(const std::string& message, const std::string& detail, const std::string& location) = 0;
  // A blocking message box; returns the button chosen.
  virtual int MessageBox(const std::string& text, const std::string& caption, int buttons) = 0;
  // The location text of the event command being run.
  virtual std::string ErrorLocation() = 0;
  // Ends the program with the exit code. In play it does not return: the request unwinds every
  // call to the top of the run, which shuts down as any end does (engine/shell/program_end.h).
  // Callers go on safely when it returns (a test's implementation does).
  virtual void EndProcess(int code) = 0;
};

// The implementation in use: the data member of the installed services.
DataServices& GetDataServices();

// Fills the "%s", "%d" and "%i" places of a message text in order with the given texts ("%%"
// gives "%"), each written as printf writes it: flags, width and precision count ("% d" of 5 is
// " 5", "%5d" pads, "% s" is the text), and a length modifier ("%I64d", "%ld") is read and left
// out. Places beyond the texts, and '%' signs that name no such place, are left as they are.
// Message texts come from the catalogue, so they are never handed to printf.
std::string FillMessage(std::string_view format, std::initializer_list<std::string_view> values);

}  // namespace engine
