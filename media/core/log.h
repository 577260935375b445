#pragma once
// The library log: "Log.txt" in the current directory at the time the log is first opened.
//
// The file is UTF-8 with a byte-order mark. Each line starts with the milliseconds since the log
// was opened, a colon and one tab per indentation level; line ends are CR LF. A write that does
// not end with a line end leaves its line open, and the next write continues it without a time
// stamp. A write with a non-zero error code also records the code and the text as the last
// error, whether or not the log is on. Any thread may write.
//
// Wide texts are in the current wide format (UTF-16LE in practice); narrow ones in the current
// narrow format unless the name says otherwise.
#include <cstddef>

namespace ZiDiv {

// The core writer: -1 when the code is not 0 (or the log cannot be opened), else 0.
int WriteLogText(int error_code, const char16_t* text);

int LogAddWideText(const char16_t* text);
int LogAddUtf16Text(const char16_t* text);
int LogAddUtf16TextWithCode(int error_code, const char16_t* text);
int LogAddCharText(const char* text);
int LogAddShiftJisText(const char* text);
// Adds the narrow text and returns -1.
int LogErrorText(const char* text);

// Format with the library's print engine, add one line end, then add the line.
int LogFormatUtf16(const char16_t* format, ...);
int LogFormatUtf16WithCode(int error_code, const char16_t* format, ...);
int LogFormatShiftJis(const char* format, ...);
int LogFormatWide(const char16_t* format, ...);

int IncreaseLogIndent();
// Never goes below 0.
int DecreaseLogIndent();
int GetLogIndent();
// 0 switches writing off, anything else on. Meant for before library start-up.
int SetLogFileEnabled(int enabled);
// Creates "Log.txt" (with its byte-order mark) on the first open of the run; a later open, after
// a close, goes on appending to the file of the earlier open. 0, and 0 when already open or off.
int OpenLogFile();
int CloseLogFile();

// Platform file work: create the file anew with the byte-order mark; append a wide text as
// UTF-8 (0 also when the file cannot be opened, the line is then lost).
int CreateLogFile(const char* path);
int AppendLogFileText(const char* path, const char16_t* text);
// The path of "Log.txt" in the log folder (the current directory when first asked, then cached).
int BuildLogFilePath(char* buffer, size_t size);

// The on-screen log. Nothing in the library sets its draw flag or adds lines, so it is never
// drawn; start-up and termination still set it up and take it down.
int InitOnScreenLog();
int TerminateOnScreenLog();
int GetOnScreenLogDrawFlag();
int CreateOnScreenLogFont();
int DrawOnScreenLog();
int CanDrawOnScreenLog();

// Forgets the open state, the created file and the cached folder, as at process start. Tests.
void ResetLogForTest();

}  // namespace ZiDiv
