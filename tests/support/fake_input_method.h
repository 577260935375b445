#pragma once
// An input method of the test's own behind the platform's input-method calls: the test reports
// compositions with clauses, candidate lists and committed text through it, and reads back what
// the media layer asked of the input method (cancels, compositions set, candidate pages,
// reconversions).
#include <string>
#include <utility>
#include <vector>

#include "platform/input/input_method.h"

namespace testsupport {

class FakeInputMethod final : public platform_input::ImeSource {
 public:
  // Installs itself as the source; the destructor gives the chosen one back.
  FakeInputMethod();
  ~FakeInputMethod() override;
  FakeInputMethod(const FakeInputMethod&) = delete;
  FakeInputMethod& operator=(const FakeInputMethod&) = delete;

  // A composition of clauses: each clause's text and its attribute; the cursor in units.
  struct Clause {
    std::u16string text;
    uint8_t attribute;
  };
  void Compose(const std::vector<Clause>& clauses, int cursor_unit);
  void Commit(const std::u16string& text);
  void ShowCandidates(const std::vector<std::u16string>& candidates, int selection, int page_size);
  void CloseCandidates();
  // Asks the window for the text to reconvert, as an input method does: the size first, then
  // the record. Returns the text the window gave (empty when it gave none).
  std::u16string AskReconversion();

  // What the media layer asked.
  int associated = 0;
  int cancels = 0;
  std::vector<std::u16string> set_compositions;
  int page_start = -1, page_size = -1;
  std::vector<int> reconvert_actions;
  // Whether a composition may be set, and whether a reconversion is taken; the range the
  // input method takes for a reconversion (unit offset and length; -1 keeps the window's).
  int can_set = 1;
  int takes_reconversion = 1;
  int reconvert_offset = -1, reconvert_length = -1;
  std::u16string reconverted;  // the text of the last reconversion record taken

  void Associate(int on) override { associated = on; }
  void Focus(int) override {}
  bool TranslateEvent(const SDL_Event&) override { return false; }
  void Pump() override {}
  void CancelComposition() override { ++cancels; }
  int SetComposition(const char16_t* text, int units) override;
  int CanSetComposition() override { return can_set; }
  int Reconvert(int action, platform_input::ReconvertString* record) override;
  void SetCandidatePage(int start, int size) override {
    page_start = start;
    page_size = size;
  }
  int ShowOwnWindows(int composition, int candidates) override {
    own_windows.emplace_back(composition, candidates);
    return 1;
  }
  // Each ShowOwnWindows asked: (composition window, candidate window).
  std::vector<std::pair<int, int>> own_windows;
};

}  // namespace testsupport
