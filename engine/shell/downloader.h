#pragma once
// Downloader: fetches one file or one text over HTTP or HTTPS into the game folder or into a
// string variable, on a worker thread, so that the game keeps running. The event command
// starts it, the frame step polls it every frame (which publishes its figures and finishes the
// download on the main thread), and the reset key, a system-value write and shutdown abort it.
// Only one download runs at a time.
//
// A file streams into a temporary file beside the game folder's root ("<name>_tmp", then
// "<name>_tmp1" ... while a name cannot be created) and is copied over the target once whole.
// The body is kept in memory only when a string variable is to receive it, and never beyond
// kMemoryBodyLimit bytes. A body longer than the length its server announced ends the download
// as interrupted.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "engine/shell/interpreter_ref.h"
#include "media/file/confined_folder.h"
#include "platform/inet/inet.h"

namespace engine {

inline constexpr const char* kDownloadUserAgent = "VEXA RPG EDITOR";
// The expected size while the server has announced none.
inline constexpr int32_t kNoLengthAnnounced = 100000000;
inline constexpr size_t kMemoryBodyLimit = 100000000;
// The most bytes a download writes to its file: the most its figures can count. A body the
// server sends without a length ends as interrupted past it rather than filling the disk.
inline constexpr uint64_t kFileBodyLimit = 2147483647;
// Names tried for the temporary file: "_tmp" and "_tmp1" to "_tmp99".
inline constexpr int kTemporaryNameTries = 100;
// URL file names and targets above these lengths are refused.
inline constexpr size_t kMaxUrlFileName = 255;
inline constexpr size_t kMaxTarget = 2559;

// The figures the system values read: bytes loaded, bytes expected (-1 while unknown), speed
// in bytes per second, seconds connected, seconds left, state (-1 failed or idle, 0 running,
// 1 finished).
using DownloadFigures = std::array<int32_t, 6>;

// The file name a URL names: the text after its last "/" (the query cut off), "index.htm" for
// a URL ending in "/"; empty when there is none or it is unsafe to name a file with (holding
// "\\", ":", "..", a control byte, being "." or longer than kMaxUrlFileName bytes).
std::string DownloadFileName(const std::string& url);

// The announced length as a number; -1 for none, a negative, garbled or larger-than-int32 text.
int64_t ParseContentLength(const std::string& text);

// Makes the transport of one download, on the download's worker thread.
class TransportMaker {
 public:
  virtual ~TransportMaker() = default;
  virtual std::unique_ptr<platform::inet::Transport> Make(const platform::inet::Settings& settings) = 0;
};

// The transport over the system's HTTP library.
class HttpTransportMaker final : public TransportMaker {
 public:
  std::unique_ptr<platform::inet::Transport> Make(const platform::inet::Settings& settings) override;
};

// What the downloader asks of event execution (the string variable's write, the raising and
// clearing of an interpreter's download wait) goes through the shell's neighbours, on the main
// thread.
class Downloader {
 public:
  // Over the system's HTTP library.
  Downloader();
  // Over the maker's transports; the maker outlives the downloader.
  explicit Downloader(TransportMaker& maker);
  ~Downloader();
  Downloader(const Downloader&) = delete;
  Downloader& operator=(const Downloader&) = delete;

  // Time limits and trusted certificates of the transport; settings for later downloads.
  platform::inet::Settings transport_settings;
  // The most a body kept for a string variable may hold; a longer one ends as interrupted.
  size_t memory_body_limit = kMemoryBodyLimit;
  // The most a body written to its file may hold; a longer one ends as interrupted.
  uint64_t file_body_limit = kFileBodyLimit;

  // False while a download runs, or when the URL names no file (reported). True otherwise,
  // also when the target was refused (reported in test play only). `waiter`'s download wait is
  // raised now and cleared when the download ends in any way, unless it is gone by then.
  bool Start(const std::string& url, const std::string& target, bool text_only, int32_t result_variable,
             InterpreterRef waiter, bool post, const std::string& post_data, bool convert);
  // Every frame on the main thread.
  void Poll();
  // Cancels a download whose worker still runs and waits for it; nothing is left behind. A
  // download whose worker has already ended is left for the next poll to finish.
  void Abort();

  bool Busy() const { return busy_; }
  // The worker of the running download has ended; the next poll finishes the download.
  bool WorkerEnded() const { return busy_ && finished_.load(); }
  const DownloadFigures& Published() const { return published_; }
  // The HTTP status of the last response; -1 while a request has received none.
  int32_t HttpStatus() const { return http_status_.load(); }

 private:
  class Sink;
  void Run();
  void Cleanup(const std::string& message, const std::string& detail, const std::string& location);
  void ReleaseWaiter();
  void RemoveTemporaryFile();
  void Fail(std::string message, std::string detail);

  TransportMaker& maker_;
  std::thread worker_;
  std::atomic<bool> cancel_{false};
  std::atomic<bool> finished_{false};

  // The request, written by Start before the worker starts.
  bool busy_ = false;
  bool post_ = false;
  bool text_only_ = false;
  bool convert_ = false;
  int32_t result_variable_ = 0;
  InterpreterRef waiter_;
  std::string url_;
  std::string file_name_;
  std::string target_;
  std::string destination_;
  std::string game_folder_;
  // The game folder, held from Start to the end of the download: the temporary file is made in
  // it, and the target is reached through the folder that holds it, opened by Start inside the
  // game folder (-1 when none) and never looked up by its path again.
  std::shared_ptr<const ZiDiv::ConfinedFolder> folder_;
  int target_folder_ = -1;
  std::string target_name_;
  std::string post_data_;
  platform::inet::Settings settings_;
  size_t memory_limit_ = kMemoryBodyLimit;
  uint64_t file_limit_ = kFileBodyLimit;
  int64_t start_ms_ = 0;

  // Written by the worker; the main thread reads the atomics at any time and the rest only
  // after joining it.
  std::atomic<int32_t> state_{-1};
  std::atomic<int32_t> downloaded_{0};
  std::atomic<int32_t> expected_{0};
  std::atomic<int32_t> speed_{0};
  std::atomic<int32_t> elapsed_{0};
  std::atomic<int32_t> remaining_{0};
  std::atomic<int32_t> http_status_{-1};
  std::string temporary_path_;
  std::string temporary_name_;  // its name in the game folder
  std::string body_;
  std::string message_;
  std::string detail_;

  DownloadFigures published_{0, -1, 0, 0, 0, -1};
};

// The program's downloader.
Downloader& GetDownloader();

}  // namespace engine
