#pragma once
// Typed characters and key-input handles: single- or multi-line text fields that take the typed
// characters once per pass of the message pump, with selection, clipboard, confirm and cancel,
// and the input method's composition that feeds them.
#include <cstdint>

namespace ZiDiv {

inline constexpr int kInputRingSlots = 1025;  // holds at most 1024 units
inline constexpr int kMaxKeyInputHandles = 256;

// ---- Typed-character buffer -----------------------------------------------------------------

int PushInputChar(char16_t unit);
// 0 when empty; else 1 unit, or 2 for a surrogate pair (a lone high surrogate at the end stays).
int TakeInputChar(char16_t* out);
int ClearInputCharBuffer();
int IsInputCharBufferFull();
int IsEditingKeyCode(char16_t unit);

// ---- Key-input handles ----------------------------------------------------------------------

// Maximum length in bytes of the current narrow character format.
int CreateKeyInputHandle(int max_length, int cancel_allowed, int single_byte_only,
                         int numbers_only, int double_byte_only, int new_line_allowed);
int DeleteKeyInputHandle(int handle);
int DeleteAllKeyInputHandles();
int ActivateKeyInputHandle(int handle);
int GetActiveKeyInputHandle();
int GetKeyInputHandleState(int handle);  // 2 cancelled, 1 done, 0 editing, -1 invalid
// The text in the current narrow format into `buffer` of `buffer_size` bytes, cut at a whole
// character and terminated; 0, or -1 for an invalid handle or no room.
int GetKeyInputHandleText(char* buffer, int handle, int buffer_size);
int SetKeyInputHandleText(const char* text, int handle);
int SetKeyInputHandleTextWide(const char16_t* text, int handle);
int UpdateKeyInputHandles();
int ShowKeyInputCursor();

// The editing position of a handle (units of its UTF-16 text); -1 for an invalid handle.
struct KeyInputView {
  const char16_t* text;
  int length, cursor, selection_anchor, selection_end, draw_start, active;
};
int GetKeyInputView(int handle, KeyInputView* out);
int SetKeyInputCursor(int handle, int cursor);
int SetKeyInputSelection(int handle, int anchor, int end);
int SetKeyInputDrawStart(int handle, int draw_start);

int GetUtf16UnitKind(const char16_t* text, int position);
int CountUtf16Chars(const char16_t* text, int units);

// ---- Input method -----------------------------------------------------------------------------

int InitializeInputCharBuffer();
int TerminateInputCharBuffer();
int SetImeEnabled(int flag);
int RefreshImeState(int force);
int64_t ProcessImeMessage(uintptr_t window, uint32_t message, uint64_t wparam, int64_t lparam);
// The result of the text services' start at the last start-up of text input: the component
// layer's result of making their thread manager (0 where the system has no text services).
int32_t GetTextServicesStartResult();
int GetImeOpen();       // 1 while the input method is in use and open
int GetImeComposing();  // 1 between the start and the end of a composition

// The composition copy for drawing: text, cursor (characters), clause offsets and attributes.
struct ImeComposition {
  const char16_t* text;
  int length;
  int cursor;
  const int32_t* clauses;
  int clause_count;
  const uint8_t* attributes;
  int attribute_count;
  int candidate_count;      // 0 without a candidate list
  int candidate_selection;  // counted from 0
};
int GetImeComposition(ImeComposition* out);
// Candidate `index` of the list (an empty text for one the list cannot give); 0, -1 past the
// list.
int GetImeCandidate(int index, const char16_t** text, int* units);
// The window became active (1) or inactive (0): an open composition is restored by the next
// key-input step.
int NotifyImeActivation(int active);
int RestoreImeAfterActivation();

}  // namespace ZiDiv
