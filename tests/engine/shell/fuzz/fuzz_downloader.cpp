// The downloader fed an arbitrary URL, target and response through a fake transport: whatever
// the server says (status, length text, body size, how the transfer ends), the download must
// end, leave no temporary file, never write outside the game folder and never keep more of a
// body than its limit.
#include <cstddef>
#include <cstdint>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "engine/data/data_services.h"
#include "engine/data/file_helpers.h"
#include "engine/game/engine.h"
#include "engine/shell/downloader.h"
#include "engine/shell/game_ini.h"
#include "tests/support/download_exchange.h"
#include "tests/support/service_fakes.h"
#include "tests/support/temp_folder.h"

namespace {

// Plays one scripted exchange into the sink: the response head first, then the chunks in order,
// then the scripted ending. It waits for nothing, so a download that hangs cannot be blamed on the
// transport.
class FakeTransport final : public platform::inet::Transport {
 public:
  explicit FakeTransport(const testsupport::DownloadExchange& exchange) : exchange_(exchange) {}
  platform::inet::Outcome Perform(const platform::inet::Request&, platform::inet::ResponseSink& sink,
                                  const std::atomic<bool>& cancel) override {
    // Ending 2 refuses before the sink hears anything, so status, length and chunks go unused;
    // ending 1 fails only after every chunk was delivered.
    if (exchange_.ending == 2) return platform::inet::Outcome::kRefused;
    if (!sink.OnResponse(exchange_.status, exchange_.content_length)) return platform::inet::Outcome::kStopped;
    for (const std::string& chunk : exchange_.chunks) {
      // Checked before each chunk, so a cancel takes effect between chunks and never in the middle
      // of one.
      if (cancel.load()) return platform::inet::Outcome::kCancelled;
      if (!sink.OnBody(chunk.data(), chunk.size())) return platform::inet::Outcome::kStopped;
    }
    return exchange_.ending == 1 ? platform::inet::Outcome::kFailed : platform::inet::Outcome::kCompleted;
  }

 private:
  // A copy, so a transport does not depend on the lifetime of the maker or of the exchange it was
  // made from.
  testsupport::DownloadExchange exchange_;
};

class FakeTransports final : public engine::TransportMaker {
 public:
  explicit FakeTransports(const testsupport::DownloadExchange& exchange) : exchange_(exchange) {}
  std::unique_ptr<platform::inet::Transport> Make(const platform::inet::Settings&) override {
    return std::make_unique<FakeTransport>(exchange_);
  }

 private:
  // Only a reference: the exchange must outlive this maker, which the order of the locals in the
  // fuzz target ensures.
  const testsupport::DownloadExchange& exchange_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Set up by the first input and shared by all later ones; nothing here is deleted. The game
  // folder sits one level down, so that a file written beside it can be noticed.
  static testsupport::TempFolder* const folder = [] {
    new engine::Engine;  // the engine's services and records, for the whole run
    new testsupport::SilentReports;
    engine::GetGameIniSettings().proxy = "NO";
    auto* made = new testsupport::TempFolder;
    engine::SetExecutableFolder((made->path() / "game").string());
    std::filesystem::create_directories(made->path() / "game");
    return made;
  }();
  const testsupport::DownloadExchange exchange = testsupport::ReadDownloadExchange(data, size);
  FakeTransports transports(exchange);
  engine::Downloader downloader(transports);
  downloader.memory_body_limit = 4096;
  size_t written = 0;
  testsupport::ScriptedShellNeighbours neighbours;
  neighbours.write_downloaded_text = [&written](int32_t, const std::string& text) { written = text.size(); };
  // The low four bits of the switches each choose one argument: 5 sets the first and third flags,
  // leaves the last one false and passes 0 instead of 3000000.
  downloader.Start(exchange.url, exchange.target, (exchange.switches & 1) != 0, (exchange.switches & 2) ? 3000000 : 0,
                   {}, (exchange.switches & 4) != 0, "a=1", (exchange.switches & 8) != 0);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (downloader.Busy() && std::chrono::steady_clock::now() < limit) {
    downloader.Poll();
    std::this_thread::yield();
  }
  if (downloader.Busy()) std::abort();  // the fake transport never blocks
  if (written > 4096) std::abort();
  // An input that itself spells "_tmp" may name such a file rightly, so it skips the leftover
  // check. Joining the two also matches across the seam, as with "a_t" and "mp".
  const bool names_tmp = (exchange.url + exchange.target).find("_tmp") != std::string::npos;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder->path())) {
    if (!names_tmp && entry.path().filename().string().find("_tmp") != std::string::npos) std::abort();
  }
  // Nothing may land beside the game folder.
  for (const auto& entry : std::filesystem::directory_iterator(folder->path())) {
    if (entry.path().filename() != "game") std::abort();
  }
  // Each input starts with an empty game folder, so a file left by one cannot affect the next.
  std::filesystem::remove_all(folder->path() / "game");
  std::filesystem::create_directories(folder->path() / "game");
  return 0;
}
