#pragma once
// Data services that record what the readers report and show and the process ends they ask for,
// in place of the error panel, message boxes and the process end. Installed for the lifetime of
// the object.
#include <string>
#include <vector>

#include "engine/data/data_services.h"
#include "engine/data/engine_services.h"
#include "engine/messages/system_language.h"

namespace data_test_support {

class RecordedServices final : public engine::DataServices {
 public:
  struct Box {
    std::string text;
    std::string caption;
    int buttons;
  };

  // The messages come in Japanese, the language the tests compare with.
  RecordedServices() : saved_(engine::Services().data) {
    SetSystemLanguage(kSystemLanguageJapanese);
    engine::Services().data = this;
  }
  ~RecordedServices() override { engine::Services().data = saved_; }
  RecordedServices(const RecordedServices&) = delete;
  RecordedServices& operator=(const RecordedServices&) = delete;

  void ReportError(const std::string& message, const std::string& detail, const std::string& location) override {
    reports.push_back(message);
    details.push_back(detail);
    locations.push_back(location);
  }
  int MessageBox(const std::string& text, const std::string& caption, int buttons) override {
    boxes.push_back({text, caption, buttons});
    return 0;
  }
  std::string ErrorLocation() override { return "location"; }
  void EndProcess(int code) override { exit_codes.push_back(code); }

  std::vector<std::string> reports, details, locations;
  std::vector<Box> boxes;
  std::vector<int> exit_codes;

 private:
  engine::DataServices* saved_;
};

}  // namespace data_test_support
