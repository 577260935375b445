// The downloader's worker and its main-thread half.
#include "engine/shell/downloader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>

#include "engine/data/data_services.h"
#include "engine/data/file_helpers.h"
#include "engine/data/text_encoding.h"
#include "engine/messages/message_catalog.h"
#include "engine/shell/game_ini.h"
#include "engine/shell/scene_state.h"
#include "engine/shell/shell_globals.h"
#include "media/core/regular_file.h"
#include "media/file/plain_stream.h"

namespace engine {

namespace {

// Steady clock, so a change of the system time cannot disturb the elapsed seconds; only
// differences between two readings mean anything.
int64_t NowMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The published figures are int32, so a larger count is pinned at the limit instead of wrapping to
// a negative one.
int32_t Clamped(int64_t value) { return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)); }

// A catalogue text with its one "%s" replaced.
std::string WithName(const char* key, const std::string& name) {
  std::string text = MessageCatalog::TextUtf8(key);
  const size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, name);
  return text;
}

// One write may take fewer bytes than asked, so the loop advances until none are left. A call
// broken by a signal is retried; a result of zero or another error gives false, with part of the
// bytes possibly written.
bool WriteAll(int fd, const char* bytes, size_t count) {
  while (count > 0) {
    const ssize_t written = write(fd, bytes, count);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    count -= static_cast<size_t>(written);
  }
  return true;
}

}  // namespace

std::string DownloadFileName(const std::string& url) {
  const std::string u = url.substr(0, url.find('?'));
  const size_t slash = u.rfind('/');
  if (slash == std::string::npos || slash == 0) return {};
  std::string name = slash + 1 == u.size() ? std::string("index.htm") : u.substr(slash + 1);
  if (name.size() > kMaxUrlFileName || name == "." || name.find("..") != std::string::npos) return {};
  for (const char c : name) {
    // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 names, would
    // otherwise be negative and be refused as control bytes.
    if (c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return {};
  }
  return name;
}

int64_t ParseContentLength(const std::string& text) {
  // Eighteen digits stay below 10^18, so the sum below cannot overflow int64 before it is compared
  // with INT32_MAX. "2147483647" is accepted, "2147483648" gives -1.
  if (text.empty() || text.size() > 18) return -1;
  int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value > INT32_MAX ? -1 : value;
}

// Receives the response on the worker: the status, the announced length and the body into the
// temporary file and, for a result variable, into memory.
class Downloader::Sink final : public platform::inet::ResponseSink {
 public:
  Sink(Downloader& owner, int fd, bool keep_body, size_t memory_limit, uint64_t file_limit)
      : owner_(owner), fd_(fd), keep_body_(keep_body), memory_limit_(memory_limit), file_limit_(file_limit) {}

  bool OnResponse(int status, const std::string& content_length) override {
    owner_.http_status_.store(status);
    if (status != 200) return false;  // ends silently, the status kept
    responded = true;
    announced = ParseContentLength(content_length);
    // The placeholder stands in the atomic while the length is unknown; Poll turns it into -1 for
    // the figures.
    owner_.expected_.store(announced < 0 ? kNoLengthAnnounced : static_cast<int32_t>(announced));
    owner_.downloaded_.store(0);
    owner_.state_.store(0);
    return true;
  }

  bool OnBody(const char* bytes, size_t count) override {
    // Counted before anything is stored, so a refused chunk is neither kept nor written. With 10
    // bytes announced, chunks of 6 and 5 make 11 and the second ends the download.
    received += count;
    if (announced >= 0 && received > static_cast<uint64_t>(announced)) return Interrupted();
    if (keep_body_) {
      if (owner_.body_.size() + count > memory_limit_) return Interrupted();
      owner_.body_.append(bytes, count);
    } else if (fd_ < 0 && received > memory_limit_) {
      // A text-only request without a variable keeps nothing, yet its body is bounded as the
      // kept text is: an endless one ends interrupted rather than running on.
      return Interrupted();
    }
    // A download can have both a variable and a file, so this check stands apart from the memory
    // one. The size is tested first, which keeps the file within the limit.
    if (fd_ >= 0 && (received > file_limit_ || !WriteAll(fd_, bytes, count))) return Interrupted();
    const int64_t elapsed = (NowMilliseconds() - owner_.start_ms_) / 1000;
    const int32_t downloaded = Clamped(static_cast<int64_t>(received));
    // An average since Start, waiting for the connection included. The divisor is at least 1
    // because elapsed is 0 during the first second.
    const int32_t speed = static_cast<int32_t>(downloaded / std::max<int64_t>(1, elapsed));
    owner_.downloaded_.store(downloaded);
    owner_.elapsed_.store(Clamped(elapsed));
    owner_.speed_.store(speed);
    // Speed can be 0 when fewer bytes than seconds have passed, hence the second guard. With
    // 10000000 announced and 4000000 received in 4 seconds, speed is 1000000 and 6 seconds remain.
    // Without an announced length the figure stays at Start's 0.
    if (announced >= 0) owner_.remaining_.store(Clamped((announced - downloaded) / std::max(1, speed)));
    return true;
  }

  // Marks an end chosen by the sink itself, which Run reports, and returns the false that stops
  // the transport.
  bool Interrupted() {
    interrupted = true;
    return false;
  }

  bool responded = false;
  bool interrupted = false;
  int64_t announced = -1;
  uint64_t received = 0;

 private:
  Downloader& owner_;
  int fd_;
  bool keep_body_;
  size_t memory_limit_;
  uint64_t file_limit_;
};

std::unique_ptr<platform::inet::Transport> HttpTransportMaker::Make(const platform::inet::Settings& settings) {
  return platform::inet::MakeTransport(settings);
}

namespace downloader_detail {

TransportMaker& SystemTransports() {
  // Built during the first default-constructed Downloader's construction, so for the static one in
  // GetDownloader it is destroyed later than the downloader that refers to it.
  static HttpTransportMaker maker;
  return maker;
}

}  // namespace downloader_detail

Downloader::Downloader() : Downloader(downloader_detail::SystemTransports()) {}

Downloader::Downloader(TransportMaker& maker) : maker_(maker) { transport_settings.user_agent = kDownloadUserAgent; }

Downloader::~Downloader() {
  // Destroying a joinable std::thread terminates the program, so the worker is cancelled and
  // joined first. The temporary file's names belong to the worker until then.
  if (worker_.joinable()) {
    cancel_.store(true);
    worker_.join();
    RemoveTemporaryFile();
  }
  if (target_folder_ >= 0) close(target_folder_);
}

bool Downloader::Start(const std::string& url, const std::string& target, bool text_only, int32_t result_variable,
                       InterpreterRef waiter, bool post, const std::string& post_data, bool convert) {
  // busy_ falls only after the worker has been joined, so passing this test also means worker_ may
  // be assigned a new thread below.
  if (busy_) return false;
  busy_ = true;
  waiter_ = std::move(waiter);
  // Raised before the target and URL are checked; the refusals below go through Cleanup, which
  // lowers it again.
  if (EventInterpreter* interpreter = waiter_.Resolve().get()) GetShellNeighbours().SetDownloadWait(*interpreter, 1);
  text_only_ = text_only;
  url_ = url;
  post_ = post;
  post_data_ = post_data;
  convert_ = convert;
  game_folder_ = GetExecutableFolderUtf8();
  // An empty path makes RemoveTemporaryFile do nothing, so a refusal below deletes no file.
  temporary_path_.clear();

  if (target.size() > kMaxTarget || !IsPathInsideGameFolder(target)) {
    if (GetShellGlobals().test_play != 0) {
      Cleanup(MessageCatalog::TextUtf8("[ダウンロード] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。"),
              MessageCatalog::TextUtf8("エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"),
              GetDataServices().ErrorLocation());
    } else {
      Cleanup({}, {}, {});
    }
    return true;
  }
  file_name_ = DownloadFileName(url);
  if (file_name_.empty()) {
    Cleanup(MessageCatalog::TextUtf8("URLにファイル名が指定されていません"), "URL : " + url, {});
    return false;
  }
  target_ = target;
  // "\\" separates folders as "/" does, and "//" reads as "/".
  std::string path;
  for (const char c : target) {
    const char separator_or_byte = c == '\\' ? '/' : c;
    if (separator_or_byte == '/' && !path.empty() && path.back() == '/') continue;
    path.push_back(separator_or_byte);
  }
  // The target's folders are made for every request, a text-only one too.
  CreateFoldersForPath(path, game_folder_);
  // Plain concatenation, here and for temporary_path_, so the game folder's text has to end with a
  // separator.
  destination_ = game_folder_ + path;
  folder_ = GameFolder();
  if (target_folder_ >= 0) close(target_folder_);
  target_folder_ = -1;
  if (!text_only_) {
    // The file the download ends in, found inside the game folder now: the worker reaches it
    // only through the folder opened here.
    std::string relative = path;
    if (relative.empty() || relative.back() == '/') relative += file_name_;
    const std::optional<std::string> checked = folder_->Resolve(relative);
    // When the target cannot be resolved or its folder opened, the descriptor stays -1; the
    // transfer still runs, and Run then reports the failed move.
    if (checked && !checked->empty()) target_folder_ = folder_->OpenParent(*checked, &target_name_);
  }
  result_variable_ = result_variable;
  start_ms_ = NowMilliseconds();
  speed_.store(0);
  elapsed_.store(0);
  remaining_.store(0);
  downloaded_.store(0);
  temporary_path_ = game_folder_ + file_name_ + "_tmp";
  state_.store(0);
  http_status_.store(-1);
  GetSceneState().download_value = -1;
  message_.clear();
  detail_.clear();
  body_.clear();
  // The worker uses these copies, so changing the public settings or limits during a download
  // affects only later ones.
  settings_ = transport_settings;
  memory_limit_ = memory_body_limit;
  file_limit_ = file_body_limit;
  const GameIniSettings& ini = GetGameIniSettings();
  if (ini.proxy == "NO") {
    settings_.proxy_mode = platform::inet::ProxyMode::kNone;
  } else if (ini.proxy.empty()) {
    settings_.proxy_mode = platform::inet::ProxyMode::kSystem;
  } else {
    settings_.proxy_mode = platform::inet::ProxyMode::kNamed;
    settings_.proxy = ini.proxy + ":" + ini.proxy_port;
  }
  // Both flags are reset before the thread exists: a finished_ left from the last download would
  // make Poll join the new worker at once and stall the frame.
  cancel_.store(false);
  finished_.store(false);
  worker_ = std::thread([this] {
    Run();
    // Set last, after Run has written its texts and closed its files, so a main thread that sees
    // it finds the results complete.
    finished_.store(true);
  });
  return true;
}

// Runs on the worker and only stores the texts; Poll hands them to Cleanup, which reports them on
// the main thread.
void Downloader::Fail(std::string message, std::string detail) {
  message_ = std::move(message);
  detail_ = std::move(detail);
  state_.store(-1);
}

void Downloader::Run() {
  int fd = -1;
  if (!text_only_) {
    const std::string base = temporary_path_;
    const std::string base_name = file_name_ + "_tmp";
    for (int i = 0; i < kTemporaryNameTries && fd < 0; ++i) {
      temporary_path_ = i == 0 ? base : base + std::to_string(i);
      temporary_name_ = i == 0 ? base_name : base_name + std::to_string(i);
      // A symbolic link under this name makes the open fail and the next name is tried. There is
      // no O_EXCL, so an existing regular file is emptied and reused.
      fd = ZiDiv::KeepRegularFile(openat(folder_->descriptor(), temporary_name_.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | ZiDiv::kOpenWithoutWaiting,
                                         0644));
    }
    // An end at once during the download removes the part received.
    ZiDiv::RememberPassingFile(fd);
    if (fd < 0) {
      // No file was made, so the path is cleared to keep Cleanup from deleting whatever holds the
      // last name tried.
      temporary_path_.clear();
      // The path comes first; the line under it advises the player what to check.
      Fail(MessageCatalog::TextUtf8("ネット接続エラー：一時ファイルが作成できませんでした"),
           base + "\n" + MessageCatalog::TextUtf8("アクセス制限などの設定をご確認ください"));
      return;
    }
  }
  platform::inet::Request request;
  request.url = url_;
  if (post_) {
    request.method = "POST";
    request.headers = {"Content-Type: application/x-www-form-urlencoded"};
    request.body = post_data_;
  } else {
    request.headers = {"Accept: */*"};
  }
  Sink sink(*this, fd, result_variable_ > 0, memory_limit_, file_limit_);
  std::unique_ptr<platform::inet::Transport> transport = maker_.Make(settings_);
  if (transport == nullptr) {
    // The connection to the network could not be opened at all: reported with the URL.
    if (fd >= 0) close(fd);
    Fail(WithName("ファイル %s のダウンロードに失敗しました", file_name_), url_);
    return;
  }
  const platform::inet::Outcome outcome = transport->Perform(request, sink, cancel_);
  transport.reset();
  // Closing can bring up a write error that write itself did not return, so its result is kept and
  // counts as an interruption below.
  const bool closed = fd < 0 || close(fd) == 0;
  // cancel_ is read again because it may be set after the transport has completed; the target must
  // not be replaced then. No message is stored, so Poll ends it silently.
  if (outcome == platform::inet::Outcome::kCancelled || cancel_.load()) {
    state_.store(-1);
    return;
  }
  if (outcome != platform::inet::Outcome::kCompleted) {
    // Failures before a good response end silently; after it, the body was cut short.
    if (sink.responded || sink.interrupted) {
      Fail(WithName("ファイル %s のダウンロードが途中中断されてしまいました", file_name_), {});
    } else {
      state_.store(-1);
    }
    return;
  }
  // A completed transfer can still be short: 900 bytes of an announced 1000 fail here, before the
  // target is touched.
  if (!closed || (sink.announced >= 0 && sink.received < static_cast<uint64_t>(sink.announced))) {
    Fail(WithName("ファイル %s のダウンロードが途中中断されてしまいました", file_name_), {});
    return;
  }
  // The text ends at its first zero byte. Without one, find returns npos, the largest size_t, and
  // min keeps the full length.
  if (result_variable_ > 0) body_.resize(std::min(body_.size(), body_.find('\0')));
  if (text_only_) {
    state_.store(1);
    return;
  }
  std::string target_file = destination_;
  if (!target_file.empty() && target_file.back() == '/') target_file += file_name_;
  // The whole file replaces the target in one step; across file systems it is copied.
  const int game = folder_->descriptor();
  bool moved = target_folder_ >= 0 && ZiDiv::LeavePassingFile(game, temporary_name_.c_str(), [&] {
                 return renameat(game, temporary_name_.c_str(), target_folder_, target_name_.c_str()) == 0;
               });
  // Depends on errno still being renameat's, so no call that may change it belongs between the
  // move and this test.
  if (!moved && target_folder_ >= 0 && errno == EXDEV) {
    moved = CopyFileAt(game, temporary_name_, target_folder_, target_name_);
  }
  if (!moved) {
    Fail("[ダウンロード] ファイルがダウンロードできませんでした。以下のファイルが読み取り専用になっていないかご確認下さい。",
         target_file);
  } else {
    state_.store(1);
  }
  // After a copy this deletes the source; after a rename the name is already gone, and the call
  // just clears the stored names.
  RemoveTemporaryFile();
}

void Downloader::RemoveTemporaryFile() {
  if (temporary_path_.empty()) return;
  // Without a held folder the full path is used, relative to the working directory if it is not
  // absolute. A failed unlink is ignored.
  const int folder = folder_ != nullptr ? folder_->descriptor() : AT_FDCWD;
  const char* name = folder_ != nullptr ? temporary_name_.c_str() : temporary_path_.c_str();
  ZiDiv::LeavePassingFile(folder, name, [&] { return unlinkat(folder, name, 0) == 0; });
  temporary_path_.clear();
  temporary_name_.clear();
}

void Downloader::ReleaseWaiter() {
  // The interpreter may have gone during the download; Resolve then gives null and there is no
  // wait to lower.
  if (EventInterpreter* interpreter = waiter_.Resolve().get()) GetShellNeighbours().SetDownloadWait(*interpreter, 0);
  waiter_.Clear();
}

void Downloader::Poll() {
  // Loaded once so that the test and the published value agree. Publishing comes before the busy_
  // test, so the values Cleanup sets reach the figures at the next poll even though nothing runs.
  const int32_t expected = expected_.load();
  published_ = {downloaded_.load(), expected == kNoLengthAnnounced ? -1 : expected, speed_.load(),
                elapsed_.load(), remaining_.load(), state_.load()};
  if (!busy_) return;
  GetSceneState().download_value = http_status_.load();
  // Joining only after this flag keeps the frame from waiting for the network.
  if (!finished_.load()) return;
  worker_.join();
  if (state_.load() == -1) {
    Cleanup(message_, detail_, {});
    return;
  }
  if (result_variable_ > 0) {
    // body_ belongs to the worker until the join above. The text is written before ReleaseWaiter,
    // so the waiting event finds it when it goes on.
    GetShellNeighbours().WriteDownloadedText(result_variable_, convert_ ? CodePageToUtf8(body_, GameLocale()) : body_);
  }
  body_.clear();
  body_.shrink_to_fit();
  busy_ = false;
  ReleaseWaiter();
}

// The common end of a refused, failed or aborted download; three empty texts report nothing.
void Downloader::Cleanup(const std::string& message, const std::string& detail, const std::string& location) {
  if (!message.empty() || !detail.empty() || !location.empty()) {
    GetDataServices().ReportError(message, detail, location);
  }
  // The join comes before the lines below because the worker may still append to body_ or store
  // its own state, which would overwrite the -1.
  if (worker_.joinable()) {
    cancel_.store(true);
    worker_.join();
  }
  body_.clear();
  body_.shrink_to_fit();
  RemoveTemporaryFile();
  state_.store(-1);
  downloaded_.store(-1);
  expected_.store(-1);
  busy_ = false;
  ReleaseWaiter();
}

void Downloader::Abort() {
  // Once the worker has ended, its result stands: the next poll finishes the download.
  if (!worker_.joinable() || finished_.load()) return;
  Cleanup({}, {}, {});
  // Index 5 is the state. It is set at once so that readers see the abort before the next poll
  // refreshes the other figures.
  published_[5] = -1;
}

Downloader& GetDownloader() {
  static Downloader downloader;
  return downloader;
}

}  // namespace engine
