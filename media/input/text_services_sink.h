#pragma once
// The sink through which text input takes the candidate list from the text services' user
// interface elements, and the capture of a list from such an element.
#include <cstdint>

#include "platform/input/text_services.h"

namespace ZiDiv {

using D_ITfUIElementSink = platform_input::ITfUIElementSink;

// Registered with the thread manager at the start of text input, removed at its end. Each call
// looks its element up through the thread manager; a candidate list element is captured as it
// begins and changes, and the list is freed when the last begun one ends. The system is told to
// draw no window of its own for an element.
class DX_UIElementSink final : public D_ITfUIElementSink {
 public:
  DX_UIElementSink();  // one reference
  platform::com::HRESULT QueryInterface(const platform::com::IID& iid, void** out) override;
  uint32_t AddRef() override;
  uint32_t Release() override;  // deletes the sink at 0
  platform::com::HRESULT BeginUIElement(uint32_t element_id, int32_t* show) override;
  platform::com::HRESULT UpdateUIElement(uint32_t element_id) override;
  platform::com::HRESULT EndUIElement(uint32_t element_id) override;

 private:
  ~DX_UIElementSink();
  uint32_t references_ = 1;
};

// Replaces the candidate list by the element's (count 0 when the element gives none). 0; -1 when
// the list could not be stored (logged, no list kept).
int CaptureCandidateListFromElement(platform_input::ITfCandidateListUIElement* element);

// For tests: sinks alive, the sink text input registered (null without one), the candidate
// elements begun and not yet ended, and the candidate list's record as stored (null without one).
int LiveUIElementSinks();
DX_UIElementSink* GetTextServicesSink();
int GetCandidateElementsBegun();
const uint8_t* GetImeCandidateRecord(int* size);

}  // namespace ZiDiv
