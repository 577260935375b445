#pragma once
// What the typed-character buffer, the key-input handles and the input method share.

namespace ZiDiv {

// 1 when the active handle takes input-method text.
int KeyInputWantsIme();
// Empties the typed-character ring and makes no handle active, with the check counter of the
// next handle and the input-method wish back at 0 (the start of text input).
void ResetInputCharBufferState();
// Empties the composition copy (and the composing flag with `end`).
void ClearImeCompositionCopy(int end);
// Empties the composition copy and cancels the input method's composition.
void CancelImeComposition();
// Deletes the selection of the active handle, as the editing step does.
void DeleteActiveKeyInputSelection();

}  // namespace ZiDiv
