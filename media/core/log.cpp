#include "media/core/log.h"

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "media/core/char_code.h"
#include "media/core/neighbour_hooks.h"
#include "media/core/print.h"
#include "media/core/regular_file.h"
#include "media/core/system_services.h"
#include "media/core/thread.h"
#include "media/core/work_memory.h"

namespace ZiDiv {

namespace log_detail {

constexpr char kLogFileName[] = "Log.txt";
constexpr size_t kFolderBytes = 3072;
constexpr size_t kPathBytes = 3072;
constexpr size_t kFixedLineUnits = 1023;
constexpr size_t kStackTextBytes = 2048;
constexpr uint8_t kByteOrderMark[3] = {0xEF, 0xBB, 0xBF};

struct LogState {
  int off = 0;
  // Set last when opening, so that a writer that sees it also sees the initialised lock.
  std::atomic<int> open{0};
  int created = 0;  // "Log.txt" was created by this run; later opens append to it
  int start_time = 0;
  int indent = 0;
  int continuing = 0;
  char folder[kFolderBytes] = {};
  TrackedCriticalSection lock;
};

LogState g_log;
std::mutex g_open_mutex;  // serialises opening and closing, which happen outside the lock

struct OnScreenLog {
  int initialised = 0;
  int font_size = 0;
  int font_handle = -1;
  int draw_flag = 0;
  char lines[40800] = {};
};
OnScreenLog g_screen;

// Writes "<ms>:" into out and returns the units written.
size_t WriteTimeStamp(int milliseconds, char16_t* out) {
  char digits[12];
  int count = 0;
  unsigned value = static_cast<unsigned>(milliseconds);
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  size_t length = 0;
  while (count > 0) out[length++] = static_cast<char16_t>(digits[--count]);
  out[length++] = u':';
  return length;
}

// Converts a text into the wide format and adds it; the conversion area is on the stack for
// short texts. -1 when the area cannot be had.
int AddConverted(int error_code, const void* text, int text_format) {
  const int wide = GetWideCharCodeFormat();
  if (text_format == wide) return WriteLogText(error_code, static_cast<const char16_t*>(text));
  const int size = ConvertCodeFormatString(text, -1, text_format, nullptr, 0, wide);
  if (size <= 0) return WriteLogText(error_code, u"");
  alignas(char16_t) uint8_t stack_area[kStackTextBytes];
  void* area = stack_area;
  void* allocated = nullptr;
  if (static_cast<size_t>(size) > sizeof stack_area) {
    allocated = AllocateWorkMemory(static_cast<size_t>(size), __FILE__, __LINE__);
    if (allocated == nullptr) return -1;
    area = allocated;
  }
  ConvertCodeFormatString(text, -1, text_format, area, size, wide);
  const int result = WriteLogText(error_code, static_cast<const char16_t*>(area));
  if (allocated != nullptr) FreeWorkMemory(allocated);
  return result;
}

// Formats into a buffer of `units` units of `output_format` (one unit kept for the line end),
// adds a line end and hands the text to `add`. The text and character arguments of %s and %c
// are in the output format, as the format text is; %S and %C take the other width's current
// format.
template <typename Add>
int FormatLine(int output_format, int wide_flag, void* buffer, int units, const void* format,
               va_list arguments, Add add) {
  const int unit = GetCodeFormatUnitSize(output_format);
  const int narrow_arguments = wide_flag != 0 ? GetCharCodeFormat() : output_format;
  const int wide_arguments = wide_flag != 0 ? output_format : GetWideCharCodeFormat();
  int length = CodeFormatVSnPrintf(output_format, wide_flag, narrow_arguments, wide_arguments,
                                   buffer, units - 1, format, arguments);
  if (length < 0) length = 0;
  uint8_t* end = static_cast<uint8_t*>(buffer) + static_cast<size_t>(length) * unit;
  const int written = WriteCharCode('\n', output_format, end, unit);
  std::memset(end + written, 0, static_cast<size_t>(unit));
  return add(buffer);
}

// The debugger output: a debugger attached to the process (a tracer, on Linux) shows the text
// on its console, which is the program's standard error; without one the text goes nowhere,
// as it does on a system whose debugger output nobody reads.
bool DebuggerAttached() {
  const int status = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (status < 0) return false;
  char text[4096];
  const ssize_t length = read(status, text, sizeof text - 1);
  close(status);
  if (length <= 0) return false;
  text[length] = 0;
  const char* field = std::strstr(text, "TracerPid:");
  if (field == nullptr) return false;
  field += sizeof "TracerPid:" - 1;
  while (*field == ' ' || *field == '\t') ++field;
  return *field >= '1' && *field <= '9';
}

void SendToDebuggerOutput(const uint8_t* utf8, size_t length) {
  if (length == 0 || !DebuggerAttached()) return;
  size_t done = 0;
  while (done < length) {
    const ssize_t written = write(STDERR_FILENO, utf8 + done, length - done);
    if (written <= 0) break;
    done += static_cast<size_t>(written);
  }
}

// Appends a wide text to the file as UTF-8, converted in `area` when that holds the result and
// in work memory otherwise, and sends it to the debugger output. The line is lost when the file
// cannot be opened.
int AppendConverted(const char* path, const char16_t* text, uint8_t* area, size_t area_size) {
  const int file = KeepRegularFile(open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | kOpenWithoutWaiting, 0644));
  if (file < 0) return 0;
  // A file removed from outside comes back as a proper log file, with its mark.
  struct stat info;
  if (fstat(file, &info) == 0 && info.st_size == 0) {
    const ssize_t written = write(file, kByteOrderMark, sizeof kByteOrderMark);
    (void)written;
  }
  const int wide = GetWideCharCodeFormat();
  const int size = ConvertCodeFormatString(text, -1, wide, nullptr, 0, kCharCodeUtf8);
  uint8_t stack_area[kStackTextBytes];
  void* allocated = nullptr;
  if (area == nullptr || area_size < static_cast<size_t>(size)) {
    area = stack_area;
    if (size > static_cast<int>(sizeof stack_area)) {
      allocated = AllocateWorkMemory(static_cast<size_t>(size), __FILE__, __LINE__);
      area = static_cast<uint8_t*>(allocated);
    }
  }
  if (area != nullptr && size > 1) {
    ConvertCodeFormatString(text, -1, wide, area, size, kCharCodeUtf8);
    size_t done = 0;
    const size_t total = static_cast<size_t>(size) - 1;
    while (done < total) {
      const ssize_t written = write(file, area + done, total - done);
      if (written <= 0) break;
      done += static_cast<size_t>(written);
    }
    SendToDebuggerOutput(area, total);
  }
  if (allocated != nullptr) FreeWorkMemory(allocated);
  close(file);
  return 0;
}

}  // namespace log_detail

int BuildLogFilePath(char* buffer, size_t size) {
  using namespace log_detail;
  if (g_log.folder[0] == 0 && NeighbourCurrentDirectory(g_log.folder, sizeof g_log.folder) != 0) {
    g_log.folder[0] = 0;
  }
  const size_t folder_length = std::strlen(g_log.folder);
  const bool separator = folder_length > 0 && (g_log.folder[folder_length - 1] == '/' ||
                                               g_log.folder[folder_length - 1] == '\\');
  const size_t needed = folder_length + (separator ? 0 : 1) + sizeof kLogFileName;
  if (needed > size) {
    if (size > 0) buffer[0] = 0;
    return -1;
  }
  std::memcpy(buffer, g_log.folder, folder_length);
  size_t length = folder_length;
  if (!separator) buffer[length++] = '/';
  std::memcpy(buffer + length, kLogFileName, sizeof kLogFileName);
  return 0;
}

int CreateLogFile(const char* path) {
  unlink(path);
  const int file = KeepRegularFile(open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | kOpenWithoutWaiting, 0644));
  if (file < 0) return 0;
  const ssize_t written = write(file, log_detail::kByteOrderMark, sizeof log_detail::kByteOrderMark);
  (void)written;
  close(file);
  return 0;
}

int AppendLogFileText(const char* path, const char16_t* text) {
  return log_detail::AppendConverted(path, text, nullptr, 0);
}

int OpenLogFile() {
  using namespace log_detail;
  std::lock_guard<std::mutex> hold(g_open_mutex);
  if (g_log.open.load(std::memory_order_acquire) != 0 || g_log.off != 0) return 0;
  char path[kPathBytes];
  BuildLogFilePath(path, sizeof path);
  InitializeTrackedCriticalSection(&g_log.lock);
  struct stat info;
  if (g_log.created == 0 || stat(path, &info) != 0) CreateLogFile(path);
  g_log.created = 1;
  g_log.indent = 0;
  g_log.continuing = 0;
  g_log.start_time = NeighbourMillisecondCount();
  g_log.open.store(1, std::memory_order_release);
  return 0;
}

int CloseLogFile() {
  using namespace log_detail;
  std::lock_guard<std::mutex> hold(g_open_mutex);
  if (g_log.open.load(std::memory_order_acquire) == 0) return 0;
  g_log.open.store(0, std::memory_order_release);
  DeleteTrackedCriticalSection(&g_log.lock);
  return 0;
}

int WriteLogText(int error_code, const char16_t* text) {
  using namespace log_detail;
  if (error_code != 0) SetLastErrorInfo(error_code, text);
  const int result = error_code != 0 ? -1 : 0;
  if (g_log.off != 0) return result;
  if (g_log.open.load(std::memory_order_acquire) == 0 && OpenLogFile() != 0) return -1;
  if (text == nullptr) text = u"";

  // Everything the line needs is taken before the lock: the allocator may write to the log
  // under its own lock, so the log never allocates under its lock. The indent is changed
  // without the lock anyway; it is read once here.
  const size_t length = static_cast<size_t>(GetWideStringLength(text));
  const size_t indent = g_log.indent > 0 ? static_cast<size_t>(g_log.indent) : 0;
  const size_t units = indent + 2 * length + 16;
  const size_t utf8_bytes = units * 3 + 1;  // a UTF-16 unit takes at most three UTF-8 bytes
  char16_t fixed_line[kFixedLineUnits + 1];
  uint8_t fixed_utf8[(kFixedLineUnits + 1) * 3 + 1];
  char16_t* line = fixed_line;
  uint8_t* utf8 = fixed_utf8;
  void* allocated = nullptr;
  if (units > kFixedLineUnits) {
    allocated = AllocateWorkMemory(units * sizeof(char16_t) + utf8_bytes, __FILE__, __LINE__);
    if (allocated == nullptr) return -1;
    line = static_cast<char16_t*>(allocated);
    utf8 = reinterpret_cast<uint8_t*>(line + units);
  }

  EnterTrackedCriticalSection(&g_log.lock, __FILE__, __LINE__);
  size_t used = 0;
  if (g_log.continuing == 0) {
    // The millisecond count wraps at 2^31; the difference is taken in the same 31 bits.
    const int elapsed = static_cast<int>(
        (static_cast<unsigned>(NeighbourMillisecondCount()) - static_cast<unsigned>(g_log.start_time)) &
        0x7FFFFFFFu);
    used = WriteTimeStamp(elapsed, line);
    for (size_t i = 0; i < indent; ++i) line[used++] = u'\t';
  }
  // Bare line feeds become CR LF until the first one that already has its CR; from there on the
  // text is taken as it is.
  size_t i = 0;
  for (; i < length; ++i) {
    if (text[i] == u'\n') {
      if (i > 0 && text[i - 1] == u'\r') break;
      line[used++] = u'\r';
    }
    line[used++] = text[i];
  }
  for (; i < length; ++i) line[used++] = text[i];
  line[used] = 0;

  if (used > 0) {
    g_log.continuing = line[used - 1] != u'\n' ? 1 : 0;
    char path[kPathBytes];
    if (BuildLogFilePath(path, sizeof path) == 0) AppendConverted(path, line, utf8, utf8_bytes);
  }
  LeaveTrackedCriticalSection(&g_log.lock);
  if (allocated != nullptr) FreeWorkMemory(allocated);
  return result;
}

int LogAddWideText(const char16_t* text) { return WriteLogText(0, text); }

int LogAddUtf16Text(const char16_t* text) {
  return log_detail::AddConverted(0, text, kCharCodeUtf16Le);
}

int LogAddUtf16TextWithCode(int error_code, const char16_t* text) {
  return log_detail::AddConverted(error_code, text, kCharCodeUtf16Le);
}

int LogAddCharText(const char* text) {
  return log_detail::AddConverted(0, text, GetCharCodeFormat());
}

int LogAddShiftJisText(const char* text) {
  return log_detail::AddConverted(0, text, kCharCodeShiftJis);
}

int LogErrorText(const char* text) {
  LogAddCharText(text);
  return -1;
}

int LogFormatUtf16(const char16_t* format, ...) {
  char16_t buffer[1024];
  va_list arguments;
  va_start(arguments, format);
  const int result = log_detail::FormatLine(kCharCodeUtf16Le, 1, buffer, 1024, format, arguments,
                                            [](const void* line) {
                                              return LogAddUtf16Text(static_cast<const char16_t*>(line));
                                            });
  va_end(arguments);
  return result;
}

int LogFormatUtf16WithCode(int error_code, const char16_t* format, ...) {
  char16_t buffer[1024];
  va_list arguments;
  va_start(arguments, format);
  const int result = log_detail::FormatLine(
      kCharCodeUtf16Le, 1, buffer, 1024, format, arguments, [error_code](const void* line) {
        return LogAddUtf16TextWithCode(error_code, static_cast<const char16_t*>(line));
      });
  va_end(arguments);
  return result;
}

int LogFormatShiftJis(const char* format, ...) {
  char buffer[2048];
  va_list arguments;
  va_start(arguments, format);
  const int result = log_detail::FormatLine(kCharCodeShiftJis, 0, buffer, 2048, format, arguments,
                                            [](const void* line) {
                                              return LogAddShiftJisText(static_cast<const char*>(line));
                                            });
  va_end(arguments);
  return result;
}

int LogFormatWide(const char16_t* format, ...) {
  // 2,048 units of the wide format, whose units may be as wide as four bytes.
  alignas(char32_t) uint8_t buffer[2048 * 4];
  const int wide = GetWideCharCodeFormat();
  const int unit = GetCodeFormatUnitSize(wide);
  va_list arguments;
  va_start(arguments, format);
  const int result = log_detail::FormatLine(wide, 1, buffer, unit > 0 ? 2048 : 0, format,
                                            arguments, [](const void* line) {
                                              return WriteLogText(0, static_cast<const char16_t*>(line));
                                            });
  va_end(arguments);
  return result;
}

int IncreaseLogIndent() {
  ++log_detail::g_log.indent;
  return 0;
}

int DecreaseLogIndent() {
  if (log_detail::g_log.indent != 0) --log_detail::g_log.indent;
  return 0;
}

int GetLogIndent() { return log_detail::g_log.indent; }

int SetLogFileEnabled(int enabled) {
  log_detail::g_log.off = enabled == 0 ? 1 : 0;
  return 0;
}

int CanDrawOnScreenLog() { return NeighbourCanDrawOnScreenLog(); }

int InitOnScreenLog() {
  using namespace log_detail;
  if (CanDrawOnScreenLog() == 0) return -1;
  if (g_screen.initialised != 0) return 0;
  g_screen.initialised = 1;
  g_screen.font_size = 16;
  g_screen.font_handle = -1;
  g_screen.draw_flag = 0;
  std::memset(g_screen.lines, 0, sizeof g_screen.lines);
  return 0;
}

int TerminateOnScreenLog() {
  using namespace log_detail;
  if (g_screen.font_handle != -1) NeighbourDeleteFontHandle(g_screen.font_handle);
  g_screen.initialised = 0;
  g_screen.font_handle = -1;
  g_screen.draw_flag = 0;
  return 0;
}

int GetOnScreenLogDrawFlag() { return log_detail::g_screen.draw_flag; }

// The font is made only when lines are drawn, which never happens.
int CreateOnScreenLogFont() { return log_detail::g_screen.font_handle; }

int DrawOnScreenLog() { return 0; }

void ResetLogForTest() {
  using namespace log_detail;
  CloseLogFile();
  g_log.off = 0;
  g_log.created = 0;
  g_log.indent = 0;
  g_log.continuing = 0;
  g_log.folder[0] = 0;
}

}  // namespace ZiDiv
