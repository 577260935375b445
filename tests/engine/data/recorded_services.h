#pragma once
// Handlers for the game-data services that record what the readers report, show and set,
// in place of the error panel, message boxes and the process end.
#include <string>
#include <vector>

#include "engine/data/data_services.h"
#include "engine/messages/system_language.h"

namespace data_test_support {

class RecordedServices {
 public:
  struct Box {
    std::string text;
    std::string caption;
    int buttons;
  };

  // The messages come in Japanese, the language the tests compare with.
  RecordedServices() : saved_(engine::GetDataServices()) {
    SetSystemLanguage(kSystemLanguageJapanese);
    engine::DataServices& services = engine::GetDataServices();
    services.report_error = [this](const std::string& message, const std::string& detail,
                                   const std::string& location) {
      reports.push_back(message);
      details.push_back(detail);
      locations.push_back(location);
    };
    services.message_box = [this](const std::string& text, const std::string& caption, int buttons) {
      boxes.push_back({text, caption, buttons});
      return 0;
    };
    services.set_language = [this](int value) { languages.push_back(value); };
    services.error_location = [] { return std::string("location"); };
    services.end_process = [this](int code) { exit_codes.push_back(code); };
  }
  ~RecordedServices() { engine::GetDataServices() = saved_; }
  RecordedServices(const RecordedServices&) = delete;
  RecordedServices& operator=(const RecordedServices&) = delete;

  std::vector<std::string> reports, details, locations;
  std::vector<Box> boxes;
  std::vector<int> languages;
  std::vector<int> exit_codes;

 private:
  engine::DataServices saved_;
};

}  // namespace data_test_support
