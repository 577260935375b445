#pragma once
// What the typed-character buffer, the key-input handles and the input method share.

namespace ZiDiv {

// 1 when the active handle takes input-method text.
int KeyInputWantsIme();
// Empties the composition copy (and the composing flag with `end`).
void ClearImeCompositionCopy(int end);

}  // namespace ZiDiv
