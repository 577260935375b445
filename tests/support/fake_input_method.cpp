/*
 * Stands in for the input method on both sides: what a test passes in is flattened into the
 * pointer-and-length arrays the platform layer takes, and what the layer asks is recorded in
 * public fields. Those fields also steer the answers, so a test sets them before the layer asks. A
 * composition set from the layer's side is reported back at once through the same path a test
 * uses.
 */
#include "tests/support/fake_input_method.h"

#include <cstring>

namespace testsupport {

FakeInputMethod::FakeInputMethod() { platform_input::SetImeSource(this); }

FakeInputMethod::~FakeInputMethod() { platform_input::SetImeSource(nullptr); }

void FakeInputMethod::Compose(const std::vector<Clause>& clauses, int cursor_unit) {
  std::u16string text;
  // One more offset than clauses, in units: clauses of 2 and 3 units give 0, 2, 5, with five
  // attribute bytes, one a unit.
  std::vector<uint32_t> offsets{0};
  std::vector<uint8_t> attributes;
  for (const Clause& clause : clauses) {
    text += clause.text;
    offsets.push_back(static_cast<uint32_t>(text.size()));
    attributes.insert(attributes.end(), clause.text.size(), clause.attribute);
  }
  platform_input::ReportComposition(text.data(), static_cast<int>(text.size()), cursor_unit, offsets.data(),
                                    static_cast<int>(offsets.size()), attributes.data());
}

void FakeInputMethod::Commit(const std::u16string& text) {
  platform_input::ReportResult(text.data(), static_cast<int>(text.size()));
}

void FakeInputMethod::ShowCandidates(const std::vector<std::u16string>& candidates, int selection, int page) {
  std::vector<const char16_t*> texts;
  std::vector<int> units;
  for (const std::u16string& c : candidates) {
    texts.push_back(c.data());
    units.push_back(static_cast<int>(c.size()));
  }
  platform_input::ReportCandidates(texts.data(), units.data(), static_cast<int>(texts.size()), selection, page);
}

void FakeInputMethod::CloseCandidates() { platform_input::ReportCandidatesClosed(); }

std::u16string FakeInputMethod::AskReconversion() {
  const int64_t size = platform_input::RequestReconversion(nullptr);
  if (size < platform_input::kReconvertHeaderBytes) return std::u16string();
  // Whole 32-bit words keep the record aligned; the size rounds up, so 17 bytes take 5 words.
  std::vector<uint32_t> storage(static_cast<size_t>(size + 3) / 4, 0);
  auto* record = reinterpret_cast<platform_input::ReconvertString*>(storage.data());
  record->size = static_cast<uint32_t>(size);
  platform_input::RequestReconversion(record);
  return reconverted;
}

int FakeInputMethod::SetComposition(const char16_t* text, int units) {
  if (can_set == 0) return 0;
  int n = 0;
  while (n < units && text[n] != 0) ++n;
  set_compositions.emplace_back(text, static_cast<size_t>(n));
  Compose({{set_compositions.back(), platform_input::kAttrInput}}, n);
  return 1;
}

int FakeInputMethod::Reconvert(int action, platform_input::ReconvertString* record) {
  reconvert_actions.push_back(action);
  if (takes_reconversion == 0) return 0;
  // Other actions are accepted without reading or changing the record.
  if (action != platform_input::kScsSetReconvertString) return 1;
  const auto* bytes = reinterpret_cast<const uint8_t*>(record);
  reconverted.assign(reinterpret_cast<const char16_t*>(bytes + record->text_offset), record->text_length);
  // The composition offset is in bytes but its length in units: an offset of 3 is stored as 6, a
  // length of 3 as 3.
  if (reconvert_offset >= 0) record->composition_offset = static_cast<uint32_t>(reconvert_offset * 2);
  if (reconvert_length >= 0) record->composition_length = static_cast<uint32_t>(reconvert_length);
  return 1;
}

}  // namespace testsupport
