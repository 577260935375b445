#include "engine/shell/error_report.h"

namespace engine {
namespace error_report_detail {
bool skip_wait = true;
}  // namespace error_report_detail

std::string& DebugText() {
  static std::string text;
  return text;
}

void SetErrorReportSkipsWait(bool skip) { error_report_detail::skip_wait = skip; }
bool ErrorReportSkipsWait() { return error_report_detail::skip_wait; }

void ReportError(const std::string&, const std::string&, const std::string&) {}
void SaveDebugLog() {}
void RestoreGraphics() {}
int ReloadAllGraphics() { return 0; }

}  // namespace engine
