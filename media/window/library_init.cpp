/*
 * Starts and ends the media library as one ordered sequence of services, and provides the clock,
 * clipboard, date and COM creation functions that sit beside it. Start-up sets bits in g_started
 * as it goes; a failed start and a normal end both take that mask, clear it, and hand it to
 * EndStartedServices before FinishTermination runs the common tail. The Body functions take no
 * library lock themselves, while InitializeMediaLibrary and TerminateMediaLibrary wrap them in it.
 * Counts and conversions share one switch and one frequency, so a count has to be converted under
 * the setting it was read with.
 */
#include "media/window/library_init.h"

#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "media/core/async_load.h"
#include "media/core/char_code.h"
#include "media/core/library_lock.h"
#include "media/core/log.h"
#include "media/core/memory.h"
#include "media/core/memory_arith.h"
#include "media/core/neighbour_hooks.h"
#include "media/core/system_services.h"
#include "media/core/thread.h"
#include "media/core/win_api_table.h"
#include "media/file/archive_reader.h"
#include "media/file/stream_functions.h"
#include "media/image/base_image.h"
#include "media/window/main_window.h"
#include "media/window/media_modules.h"
#include "media/window/network.h"
#include "media/window/window_geometry.h"
#include "media/window/window_state.h"
#include "platform/win32/multimedia_timer.h"
#include "platform/win32/window_system.h"

namespace ZiDiv {

namespace library_init_detail {

// In bytes, because the directory call takes a byte size; the buffer therefore holds 3072 / 2 =
// 1536 UTF-16 units.
constexpr int kStartDirectoryBytes = 3072;
constexpr uint64_t kClockFrequency = 1000000000u;  // the monotonic clock counts nanoseconds

// The services started so far, so that a failed start-up ends exactly those.
enum StartedService : unsigned {
  kStartedWindow = 1u << 0,
  kStartedInput = 1u << 1,
  kStartedSound = 1u << 2,
  // Also covers base images, the soft image manager and the movie module. It is set before
  // start_graphics_system runs, so a failure there still unwinds all of them.
  kStartedGraphics = 1u << 3,
  kStartedInputChars = 1u << 4,
  kStartedOnScreenLog = 1u << 5,
  // One bit for both model libraries, set before mv1_startup, so a failure of that call still
  // leads to its shutdown.
  kStartedModels = 1u << 6,
  kStartedCom = 1u << 7,
};

// Becomes 1 before start-up has finished: the on-screen log, the draw targets and the models are
// set up with it already set. FinishTermination clears it.
int g_initialised = 0;
// Set while InitializeMediaLibraryBody works; each return after that point clears it, whether
// start-up succeeded or not.
int g_starting = 0;
unsigned g_started = 0;
// The directory found at start-up, put back by FinishTermination. An empty string means it could
// not be read, and then nothing is restored.
char16_t g_start_directory[kStartDirectoryBytes / 2];
uint64_t g_frequency = kClockFrequency;
// Replaces g_frequency while it is not 0; the millisecond clock ignores it.
uint64_t g_frequency_override = 0;
int g_counter_in_use = 1;
uint32_t g_multimedia_time_offset = 0;
int g_com = 0;
uint32_t g_report_timer_period = 0;  // the timer period the system report began, or 0

// Seconds and nanoseconds joined into one count: 2 s and 5 ns give 2000000005.
uint64_t MonotonicNanoseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

// With the millisecond clock as the time source its ticks are milliseconds, so that counts and
// their conversions stay in one unit.
uint64_t Frequency() {
  if (g_counter_in_use == 0) return 1000u;
  return g_frequency_override != 0 ? g_frequency_override : g_frequency;
}

// a * b / divisor with the product in 128 bits.
uint64_t MultiplyDivide128(uint64_t a, uint64_t b, uint64_t divisor) {
  // The product is held as four 32-bit words, so it cannot overflow before the division. For
  // example 5000000000 * 1000000 / 1000000000 gives 5000000, although a larger count would not fit
  // a 64-bit product.
  uint32_t product[4];
  Multiply128(a, b, product);
  uint64_t quotient = 0;
  Divide128(product, divisor, &quotient);
  return quotient;
}

// Reduces whatever nonzero value the pump returns to 1, so hook callers see just 0 or 1.
int PumpBodyHook() { return PumpWindowMessagesBody() != 0 ? 1 : 0; }
uint64_t FrequencyHook() { return Frequency(); }
[[noreturn]] void ExitHook(const char16_t* message) { ExitWithErrorText(message); }

// Returns -1 only if COM is already held; a failed CoInitializeEx also returns 0 and start-up goes
// on. Success is recorded in g_com alone, which is why TerminateCom tests that rather than the
// started bit.
int InitializeCom() {
  if (g_com != 0) return -1;
  LogAddUtf16Text(u"ＣＯＭの初期化... ");
  if (platform::com::Failed(platform::com::CoInitializeEx(nullptr, platform::com::COINIT_APARTMENTTHREADED))) {
    LogAddUtf16Text(u"失敗\n");
    return 0;
  }
  LogAddUtf16Text(u"成功\n");
  g_com = 1;
  return 0;
}

// g_com keeps CoUninitialize paired with one successful CoInitializeEx, so a second call, or a
// call after a failed initialisation, does nothing but return -1.
int TerminateCom() {
  if (g_com == 0) return -1;
  platform::com::CoUninitialize();
  LogAddUtf16Text(u"ＣＯＭを終了... 完了\n");
  g_com = 0;
  return 0;
}

uint32_t g_last_com_thread = 0;
int g_clipboard_measured_units = 0;  // units (with the terminator) of the last measured text

// Every creation goes through the COM stand-in, which knows the classes the stand-ins make.
int32_t CoCreateInstance(const ComGuid* class_id, void* outer, uint32_t context, const ComGuid* interface_id,
                         void** result) {
  namespace com = platform::com;
  // Recorded before the creation, so the thread is known even if the creation fails.
  g_last_com_thread = QueryCurrentThreadId();
  return com::CoCreateInstance(class_id != nullptr ? *class_id : com::GUID_NULL, static_cast<com::IUnknown*>(outer),
                               context, interface_id != nullptr ? *interface_id : com::GUID_NULL, result);
}

struct ComCreationRequest {
  MainThreadRequest request;  // first, so the callback finds the rest
  ComGuid class_id;
  void* outer;
  uint32_t context;
  ComGuid interface_id;
  void** result;
};

// The cast back is valid because request is the first member of a plain struct; moving it would
// make every other field read from the wrong place.
int CoCreateInstanceMainThreadCallback(MainThreadRequest* request) {
  auto* creation = reinterpret_cast<ComCreationRequest*>(request);
  return CoCreateInstance(&creation->class_id, creation->outer, creation->context,
                          &creation->interface_id, creation->result);
}

// Does more than log: it fills in the processor count and the system fields of the window state,
// and begins a timer period that has to be ended later.
void LogSystemReport() {
  WindowSystemState& s = GetWindowSystemState();
  LogAddUtf16Text(u"システムの情報を出力します\n");
  IncreaseLogIndent();
  LogFormatUtf16(u"RUrurid Ver%s\n", u"3.24 ");
  // hardware_concurrency may return 0 when the count is unknown; that is stored as 1.
  unsigned count = std::thread::hardware_concurrency();
  s.processor_count = count == 0 ? 1 : static_cast<int>(count);
  LogFormatUtf16(u"論理プロセッサの数 : %d", s.processor_count);
  LogAddUtf16Text(u"ＯＳ  ");
  s.os_version_code = kOsVersionCodeLinux;
  // sizeof counts the terminator: 6 units, 12 bytes.
  std::memcpy(s.os_description, u"Linux", sizeof u"Linux");
  LogFormatUtf16(u"%s", s.os_description);
  // The timers at their smallest period; the end of the library ends it again.
  const uint32_t period = platform::win32::SmallestTimerPeriod();
  // The period is remembered only if beginning it succeeded, so that the end matches a real begin.
  if (platform::win32::BeginTimerPeriod(period) == platform::win32::kTimerNoError) g_report_timer_period = period;
  DecreaseLogIndent();
}

// Clearing the field makes a repeated call harmless; FailStartUp relies on this, as
// FinishTermination may already have ended the period.
void EndReportTimerPeriod() {
  if (g_report_timer_period != 0) platform::win32::EndTimerPeriod(g_report_timer_period);
  g_report_timer_period = 0;
}

// Ends the services that are marked started, in the order of termination.
void EndStartedServices(unsigned started) {
  GraphicsModule& graphics = GetGraphicsModule();
  SoundModule& sound = GetSoundModule();
  InputModule& input = GetInputModule();
  ModelModule& model = GetModelModule();
  if ((started & kStartedGraphics) != 0) CallModule(graphics.release_all_soft_image_handles);
  if ((started & kStartedOnScreenLog) != 0) TerminateOnScreenLog();
  // Has no started bit, so it is called on every unwind, however far start-up got.
  ShutdownNetwork();
  if ((started & kStartedModels) != 0) CallModule(model.live2d_shutdown);
  if ((started & kStartedSound) != 0) CallModule(sound.stop_current_music);
  if ((started & kStartedModels) != 0) CallModule(model.mv1_shutdown);
  if ((started & kStartedGraphics) != 0) {
    CallModule(graphics.end_graphics_system);
    TerminateBaseImageModule();
    CallModule(graphics.end_soft_image_manager);
    // Reached through the sound table but tied to the graphics bit, because start-up initialises
    // it in that group.
    CallModule(sound.terminate_movie_module);
  }
  if ((started & kStartedInput) != 0) CallModule(input.terminate_input_system);
  if ((started & kStartedInputChars) != 0) CallModule(input.terminate_input_char_buffer);
  if ((started & kStartedSound) != 0) {
    CallModule(sound.terminate_sound_module);
    CallModule(sound.terminate_sound_convert_module);
  }
  if ((started & kStartedWindow) != 0) TerminateMainWindow();
  if ((started & kStartedCom) != 0) TerminateCom();
}

// Termination steps 4 to 9, after the services ended.
void FinishTermination() {
  WindowSystemState& s = GetWindowSystemState();
  // From here on IsMediaLibraryInitialised reports 0, although the window's messages are still
  // pumped below.
  g_initialised = 0;
  if (s.main_window != 0) {
    // Drains messages until the pump returns nonzero, a quit is noted or the window is marked
    // destroyed.
    while (PumpWindowMessagesBody() == 0 && s.quit == 0 && s.window_destroyed == 0) {
    }
    platform::UnregisterWindowClass(s.class_name);
    // Destroys the window only while the class lookup still finds this library's own handle. No
    // window, or another window of the same class, ends the loop; the pause gives the destruction
    // time to take effect.
    while (platform::FindClassWindow(s.class_name) != 0 &&
           platform::FindClassWindow(s.class_name) == s.main_window) {
      platform::DestroyClassWindow(s.main_window);
      SleepMilliseconds(100);
    }
    platform::TerminateWindowSystem();
    s.main_window = 0;
  }
  if (g_start_directory[0] != 0) CallStreamSetDirectory(g_start_directory);
  EndReportTimerPeriod();
  TerminateArchiveTable();
  // The memory dump has to precede TerminateTrackedMemory, and the log stays open until the dump
  // is done.
  DumpTrackedMemory();
  CloseLogFile();
  TerminateTrackedMemory();
  FreeWinApiTable();
}

// Full screen with a display-mode change: whether the selected display has the screen's mode.
// A 640 x 480 x 16 screen that it lacks is looked for once more: with a graphics device allowed
// also at 32 bits; in software drawing the screen becomes 640 x 480 x 32 at the display's
// refresh rate. Start-up goes on whatever is found.
void CheckFullScreenDisplayMode(int width, int height, int bits) {
  GraphicsModule& graphics = GetGraphicsModule();
  LogFormatUtf16(u"設定されている画面設定 %dx%d %dbit color", width, height, bits);
  if (CallModule(graphics.display_has_mode, width, height, bits) == 1) return;
  LogFormatUtf16(u"対応している画面モードなし");
  // Only 640 x 480 x 16 gets the second look; any other mode that is not found just leaves its log
  // lines.
  if (width != 640 || height != 480 || bits != 16) return;
  if (CallModule(graphics.hardware_drawing_allowed) != 0) {
    CallModule(graphics.display_has_mode, 640, 480, 32);
  } else {
    CallModule(graphics.set_screen_mode, 640, 480, 32, CallModule(graphics.display_refresh_rate));
  }
}

// Common exit for failures once services may have started. It takes the mask and clears g_started
// first, so the same services are not ended twice, and returns -1 for the caller to pass on.
int FailStartUp() {
  unsigned started = g_started;
  g_started = 0;
  // Unwind what started, whether or not start-up had got as far as marking the library ready.
  // The failure is logged once the services have ended and before the end closes the log.
  if (started != 0) {
    GetWindowSystemState().closing_stage = 1;
    EndStartedServices(started);
  }
  DecreaseLogIndent();
  LogFormatUtf16(u"RUruridの初期化処理失敗");
  if (started != 0) FinishTermination();
  EndReportTimerPeriod();
  g_starting = 0;
  return -1;
}

}  // namespace library_init_detail

// With from_loader 0 the object is created on the calling thread; otherwise the arguments are
// packed into a request that is handed to the main thread, and the result of that call is
// returned.
int32_t CoCreateInstanceOnMainThread(const ComGuid* class_id, void* outer, uint32_t context,
                                     const ComGuid* interface_id, void** result, int from_loader) {
  if (from_loader == 0) {
    return library_init_detail::CoCreateInstance(class_id, outer, context, interface_id, result);
  }
  // Lives on this stack frame, so the callback has to run before this function returns. Zero
  // initialisation leaves an all-zero identifier where a null pointer was passed.
  library_init_detail::ComCreationRequest creation{};
  creation.request.function = library_init_detail::CoCreateInstanceMainThreadCallback;
  if (class_id != nullptr) creation.class_id = *class_id;
  if (interface_id != nullptr) creation.interface_id = *interface_id;
  creation.outer = outer;
  creation.context = context;
  creation.result = result;
  return RequestMainThreadCall(&creation.request);
}

uint32_t GetLastComCreationThread() { return library_init_detail::g_last_com_thread; }

// Lets lower modules call the clock, message, clipboard and exit functions here through pointers.
// Start-up does this early, before the services that might use them.
void RegisterWindowNeighbourHooks() {
  NeighbourHooks& hooks = GetNeighbourHooks();
  hooks.millisecond_count = GetMillisecondCount;
  hooks.performance_count = GetPerformanceCount;
  hooks.performance_frequency = library_init_detail::FrequencyHook;
  hooks.pump_messages_body = library_init_detail::PumpBodyHook;
  hooks.pump_messages = PumpWindowMessages;
  hooks.read_clipboard_text = ReadClipboardTextPlatform;
  hooks.write_clipboard_text = WriteClipboardTextPlatform;
  hooks.exit_with_error_text = library_init_detail::ExitHook;
}

int IsMediaLibraryInitialised() { return library_init_detail::g_initialised; }
int IsMediaLibraryStarting() { return library_init_detail::g_starting; }
// Changes the flag alone: no service is started or ended, and g_started stays as it was.
void SetMediaLibraryInitialisedForTest(int initialised) {
  library_init_detail::g_initialised = initialised;
}

int InitializeMediaLibrary() {
  LockLibraryApi();
  int result = InitializeMediaLibraryBody();
  UnlockLibraryApi();
  return result;
}

int TerminateMediaLibrary() {
  // Tested before the lock is taken, so ending a library that is not running touches neither the
  // lock nor its events.
  if (library_init_detail::g_initialised == 0) return 0;
  LockLibraryApi();
  TerminateMediaLibraryBody();
  UnlockLibraryApi();
  // Comes after the unlock, because the lock's events must outlast its last use here.
  ReleaseLibraryLockEvents();
  return 0;
}

// Returns 0 at once if the library is already up. Bits are set in g_started as groups start, so
// every FailStartUp call below unwinds what has been reached; before the first bit, a failure has
// to undo its own steps.
int InitializeMediaLibraryBody() {
  using namespace library_init_detail;
  if (g_initialised != 0) return 0;
  LogFormatUtf16(u"RUruridの初期化処理開始");
  IncreaseLogIndent();
  EnsureWinApiTable();
  RegisterWindowNeighbourHooks();
  g_starting = 1;
  g_started = 0;
  GetWindowSystemState().quit = 0;
  ClearEndRequest();

  GetCharCodeFormat();  // the converter settles its current formats
  BuildSineTable();
  InitDefaultCharCodeFormats();
  InitArchiveTable();
  ReplaceStreamFunctions(nullptr);
  if (CallStreamGetDirectory(g_start_directory, sizeof g_start_directory) != 0)
    g_start_directory[0] = 0;
  OpenLogFile();

  // Colour depth: a 24-bit desktop cannot be drawn on without changing the display mode.
  int width = 0, height = 0, bits = 0;
  GetModuleScreenMode(&width, &height, &bits);
  int mode_change = IsExclusiveFullScreen();
  if (mode_change != 0) CheckFullScreenDisplayMode(width, height, bits);
  int desktop_bits = 32;
  // The window system is opened just long enough to read the selected display's depth. If either
  // step fails, the desktop counts as 32 bits and start-up continues.
  if (platform::InitializeWindowSystem() == 0) {
    platform::DisplayInfo info;
    if (platform::GetDisplayInfo(CallModule(GetGraphicsModule().selected_display), &info) == 0)
      desktop_bits = info.color_bits;
    platform::TerminateWindowSystem();
  }
  // A 24-bit desktop is refused in a window but accepted when full screen changes the mode to,
  // say, 32 bits. A requested depth of 24 is refused in both cases.
  if ((desktop_bits == 24 && mode_change == 0) || bits == 24) {
    LogAddUtf16Text(u"RUruridは２４ビットカラーモードに対応していません\n");
    // Returns without FailStartUp: no service bit is set yet, so only the log indent and
    // g_starting are undone.
    DecreaseLogIndent();
    LogFormatUtf16WithCode(kErrorColorDepth24, u"RUruridの初期化処理失敗");
    g_starting = 0;
    return -1;
  }

  g_frequency = kClockFrequency;
  // Start-up chooses the counter again, so an earlier SetPerformanceCounterInUse(0) does not last
  // past this point.
  g_counter_in_use = g_frequency != 0 ? 1 : 0;
  LogSystemReport();
  CallModule(GetGraphicsModule().reset_graphics_restore_callback);
  if (InitializeCom() == 0) g_started |= kStartedCom;

  if (InitializeMainWindow() == -1) {
    g_started |= kStartedWindow;  // its loader bookkeeping may have started
    return FailStartUp();
  }
  g_started |= kStartedWindow;
  InputModule& input = GetInputModule();
  SoundModule& sound = GetSoundModule();
  GraphicsModule& graphics = GetGraphicsModule();
  if (CallModule(input.initialize_input_system) == -1) return FailStartUp();
  g_started |= kStartedInput;
  // The results of the sound calls are not tested, so a sound failure does not stop start-up,
  // unlike input, graphics and mv1_startup.
  CallModule(sound.initialize_sound_convert_module);
  CallModule(sound.initialize_sound_module);
  g_started |= kStartedSound;
  InitializeBaseImageModule();
  CallModule(graphics.start_soft_image_manager);
  CallModule(sound.initialize_movie_module);
  g_started |= kStartedGraphics;
  if (CallModule(graphics.start_graphics_system) < 0) return FailStartUp();
  CallModule(input.initialize_input_char_buffer);
  g_started |= kStartedInputChars;
  g_initialised = 1;
  if (mode_change != 0) ForceForegroundWindow(GetMainWindowHandle(), 1);
  InitOnScreenLog();
  g_started |= kStartedOnScreenLog;
  CallModule(graphics.set_draw_target_screen, -2);
  CallModule(graphics.set_draw_target_screen, -4);
  g_started |= kStartedModels;
  if (CallModule(GetModelModule().mv1_startup) < 0) {
    // The flag was raised above, so it is taken back before unwinding; otherwise the services
    // would end while the library still reported itself as running.
    g_initialised = 0;
    return FailStartUp();
  }
  CallModule(GetModelModule().live2d_startup);
  g_starting = 0;
  DecreaseLogIndent();
  LogFormatUtf16(u"RUruridの初期化処理終了");
  return 0;
}

// Copies and clears the mask before ending anything, as FailStartUp does. closing_stage is set
// first, so it is already visible while the services end.
int TerminateMediaLibraryBody() {
  using namespace library_init_detail;
  if (g_initialised == 0) return 0;
  EnsureWinApiTable();
  GetWindowSystemState().closing_stage = 1;
  unsigned started = g_started;
  g_started = 0;
  EndStartedServices(started);
  FinishTermination();
  return 0;
}

// Logs the message first, because termination closes the log. It calls the Body function, so it
// takes no library lock itself, and it does not return.
void ExitWithError(const char16_t* message) {
  LogAddWideText(message);
  LogAddUtf16Text(u"\n");
  TerminateMediaLibraryBody();
  ReleaseLibraryLockEvents();
  std::exit(-1);
}

// Converts UTF-16 to the library's wide character format before logging. If the conversion yields
// nothing, an empty message is used and the exit still happens.
void ExitWithErrorText(const char16_t* message) {
  char16_t buffer[4096];
  if (ConvertCodeFormatString(message, -1, kCharCodeUtf16Le, buffer, sizeof buffer,
                              GetWideCharCodeFormat()) <= 0)
    buffer[0] = 0;
  ExitWithError(buffer);
}

namespace library_init_detail {
// The multimedia timer's milliseconds, 32 bits wide and wrapping.
uint32_t TimeGetTime() { return platform::win32::MultimediaTime() + g_multimedia_time_offset; }
}  // namespace library_init_detail

// The multimedia time with bit 31 cleared: 0 to 2^31 - 1, wrapping.
int GetMillisecondCount() { return static_cast<int>(library_init_detail::TimeGetTime() & 0x7FFFFFFFu); }

// Without the counter, the multimedia time whole, all 32 bits.
uint64_t GetPerformanceCount() {
  if (library_init_detail::g_counter_in_use != 0) return library_init_detail::MonotonicNanoseconds();
  return library_init_detail::TimeGetTime();
}

// The offset is added modulo 2^32, so the wrap of the millisecond clock can be reached without
// waiting for it.
void SetMultimediaTimeOffsetForTest(uint32_t offset) { library_init_detail::g_multimedia_time_offset = offset; }

uint64_t GetPerformanceFrequency() { return library_init_detail::Frequency(); }
int IsPerformanceCounterInUse() { return library_init_detail::g_counter_in_use; }
// Changes the unit of later counts between nanoseconds and milliseconds; a count read before the
// switch must not be compared with, or converted like, one read after it.
void SetPerformanceCounterInUse(int in_use) { library_init_detail::g_counter_in_use = in_use; }
void SetPerformanceFrequencyForTest(uint64_t frequency) {
  library_init_detail::g_frequency_override = frequency;
}

uint64_t GetMicrosecondCount() {
  if (library_init_detail::g_counter_in_use != 0 && library_init_detail::Frequency() != 0) {
    // The product needs 128 bits: nanoseconds times 1000000 pass 2^64 after about 18447 seconds,
    // roughly five hours of clock time.
    return library_init_detail::MultiplyDivide128(GetPerformanceCount(), 1000000u,
                                                  library_init_detail::Frequency());
  }
  // The multimedia time unmasked.
  return uint64_t{library_init_detail::TimeGetTime()} * 1000u;
}

// Rounds down. 16 ms become 16000000 counts at the nanosecond frequency, and stay 16 when the
// millisecond clock is in use.
uint64_t ConvertMillisecondsToPerformanceCount(uint64_t milliseconds) {
  return library_init_detail::MultiplyDivide128(library_init_detail::Frequency(), milliseconds,
                                                1000u);
}

uint64_t ConvertPerformanceCountToMicroseconds(uint64_t ticks) {
  uint64_t frequency = library_init_detail::Frequency();
  if (frequency == 0) return 0;
  // Below 2^40 ticks the product is under 1.1 * 10^18 and fits 64 bits, so the plain division is
  // exact; larger counts take the 128-bit route.
  if ((ticks >> 40) == 0) return ticks * 1000000u / frequency;
  return library_init_detail::MultiplyDivide128(ticks, 1000000u, frequency);
}

uint64_t ConvertPerformanceCountToNanoseconds(uint64_t ticks) {
  uint64_t frequency = library_init_detail::Frequency();
  if (frequency == 0) return 0;
  // The limit is lower than for microseconds because the factor is 1000 times larger: 2^32 *
  // 1000000000 is about 4.3 * 10^18, which still fits.
  if ((ticks >> 32) == 0) return ticks * 1000000000u / frequency;
  return library_init_detail::MultiplyDivide128(ticks, 1000000000u, frequency);
}

// tm counts years from 1900 and months from 0, so a tm_year of 100 and a tm_mon of 0 become
// January 2000. localtime_r writes to the local struct rather than to shared storage.
int GetLocalDateTime(DateTimeRecord* record) {
  time_t now = time(nullptr);
  tm local;
  localtime_r(&now, &local);
  *record = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
             local.tm_sec};
  return 0;
}

// Used in two calls: a null buffer measures and returns a byte size, then a buffer of that size
// receives the text and 0 is returned. Unreadable clipboard text gives -1 in both.
int ReadClipboardTextPlatform(char16_t* buffer) {
  using library_init_detail::g_clipboard_measured_units;
  int units = platform::ReadClipboardUtf16(nullptr, 0);
  if (units < 0) return -1;
  if (buffer == nullptr) {
    g_clipboard_measured_units = units;
    // Two bytes per unit plus one: 6 units, terminator included, give 13.
    return units * 2 + 1;
  }
  // The caller sized its buffer by the last measurement; text that grew since (another program
  // may have copied in between) is cut to that size rather than written past the buffer.
  if (g_clipboard_measured_units > 0 && g_clipboard_measured_units < units)
    units = g_clipboard_measured_units;
  // If 6 units were measured and the clipboard now holds 20, at most 6 are requested. Without an
  // earlier measurement the current length is used, so the caller must have room for it.
  platform::ReadClipboardUtf16(buffer, static_cast<size_t>(units));
  return 0;
}

int WriteClipboardTextPlatform(const char16_t* text) {
  // A clipboard that cannot be opened is a failure the caller must hear of.
  return platform::WriteClipboardUtf16(text) == 0 ? 0 : -1;
}

// Only a topmost value of 1 changes the topmost state; any other value raises the window and
// leaves that state as it is.
int ForceForegroundWindow(uintptr_t window, int topmost) {
  platform::RaiseClassWindow(window);
  if (topmost == 1) platform::SetWindowTopmost(GetMainWindowHandle(), 1);
  return 0;
}

}  // namespace ZiDiv
