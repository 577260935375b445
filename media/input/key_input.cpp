/*
 * Collects typed UTF-16 units in a ring and applies them to text fields addressed by handle.
 * PushInputChar fills the ring, and UpdateKeyInputHandles drains it into the active field:
 * AppendPlainRun takes runs of plain characters, while TakeInputChar and Edit handle the rest.
 * Codes below 0x20 are editing commands; text goes through Insert, which keeps the field's limits.
 * A field is bounded both in units and in bytes of the current narrow format, so code that changes
 * the text must keep the terminator, length, cursor and byte count in step.
 */
#include <cstring>
#include <string>

#include "media/core/char_code.h"
#include "media/core/handle.h"
#include "media/core/memory.h"
#include "media/core/neighbour_hooks.h"
#include "media/core/system_services.h"
#include "media/input/input.h"
#include "media/input/key_input.h"
#include "media/input/key_input_internal.h"

namespace ZiDiv {

namespace key_input_detail {

// One field's state. Positions are unit indexes into `text`, whose unit at `length` is the zero
// terminator.
struct KeyInputHandleData {
  // `check` must match the number inside a handle, so a handle to a freed and reused slot is
  // refused.
  int in_use, check, done, cancelled, length, max_length;
  // The two selection ends are both -1 without a selection and may stand in either order.
  int anchor, selection_end, draw_start, cursor;
  char16_t* text;
  // Points into the same allocation as `text`, so it must not be freed by itself.
  char16_t* work;
  int buffer_bytes;
  int cancel_allowed, single_byte_only, numbers_only, double_byte_only, new_line_allowed;
  // The text's length in the narrow format it was counted in.
  int narrow_bytes;
  // narrow_bytes holds for this format only; TextNarrowBytes counts again when another one is
  // asked for.
  CharCodeFormat narrow_format;
};

// The ring is empty when read equals write. One slot stays free to tell full from empty, so it
// holds kInputRingSlots - 1 units.
struct CharBuffer {
  char16_t ring[kInputRingSlots];
  int read, write;
  int active;  // -1: none
  int next_check;
  // Becomes 1 for a field that takes more than single-byte characters.
  int wants_ime;
};

CharBuffer g_buffer{{}, 0, 0, -1, 0, 0};
KeyInputHandleData g_handles[kMaxKeyInputHandles];

constexpr char16_t kLineFeed = 10;

bool IsHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Returns null for a negative handle, another handle type, a slot out of range or not in use, and
// a handle whose check number is out of date. Callers can therefore pass the active value -1
// straight in.
KeyInputHandleData* Lookup(int handle) {
  if (handle < 0 || HandleTypeOf(handle) != HandleType::KeyInput) return nullptr;
  int index = HandleIndexOf(handle);
  if (index >= kMaxKeyInputHandles) return nullptr;
  KeyInputHandleData& h = g_handles[index];
  if (h.in_use == 0 || h.check != HandleCheckOf(handle)) return nullptr;
  return &h;
}

// Bytes the character of `n` units takes in the narrow format.
int NarrowBytes(const char16_t* c, int n, CharCodeFormat format) {
  // UTF-8 sizes are worked out without a conversion: 0x41 takes 1 byte, 0xE9 takes 2, 0x3042 takes
  // 3 and a surrogate pair 4.
  if (format == kCharCodeUtf8 && (n == 2 || c[0] < 0xD800 || c[0] > 0xDFFF)) {
    if (n == 2) return 4;
    return c[0] < 0x80 ? 1 : (c[0] < 0x800 ? 2 : 3);
  }
  char out[16];
  int written = ConvertCodeFormatString(c, n, kCharCodeUtf16Le, out, sizeof out, format);
  int unit = GetCodeFormatUnitSize(format);
  if (unit <= 0) unit = 1;
  // The converted length includes a terminator of one format unit, which is taken off: 3 bytes
  // written with unit size 1 make 2. A character that converts to nothing still counts as 1, so
  // the byte limit always applies.
  return written > unit ? written - unit : 1;
}

// A high surrogate without its low half inside the text counts as one unit, so a walk over the
// text always moves on.
int UnitsAt(const KeyInputHandleData& h, int position) {
  return IsHigh(h.text[position]) && position + 1 < h.length && IsLow(h.text[position + 1]) ? 2 : 1;
}

int NextPosition(const KeyInputHandleData& h, int position) { return position + UnitsAt(h, position); }

// The position must be above 0, since 0 would give -1.
int PreviousPosition(const KeyInputHandleData& h, int position) {
  if (position >= 2 && IsLow(h.text[position - 1]) && IsHigh(h.text[position - 2])) return position - 2;
  return position - 1;
}

int TextNarrowBytes(KeyInputHandleData& h, CharCodeFormat format) {
  if (format != h.narrow_format) {
    int total = 0;
    for (int p = 0; p < h.length; p = NextPosition(h, p)) total += NarrowBytes(h.text + p, UnitsAt(h, p), format);
    h.narrow_bytes = total;
    h.narrow_format = format;
  }
  return h.narrow_bytes;
}

// Removes units [from, to) and keeps the byte count.
void RemoveUnits(KeyInputHandleData& h, int from, int to) {
  CharCodeFormat format = GetCharCodeFormat();
  // Brings the count to the current format first; the sizes subtracted below must be in the same
  // format.
  TextNarrowBytes(h, format);
  for (int p = from; p < to; p = NextPosition(h, p)) h.narrow_bytes -= NarrowBytes(h.text + p, UnitsAt(h, p), format);
  // The extra unit moves the terminator along. The byte sizes are taken before this, while the
  // removed units are still in place.
  std::memmove(h.text + from, h.text + to, sizeof(char16_t) * static_cast<size_t>(h.length - to + 1));
  h.length -= to - from;
}

// LineStart gives the position after the previous line feed and LineEnd that of the next one, or
// the text's start and end. In "ab", line feed, "cd", position 4 has start 3 and end 5.
int LineStart(const KeyInputHandleData& h, int position) {
  while (position > 0 && h.text[position - 1] != kLineFeed) --position;
  return position;
}

int LineEnd(const KeyInputHandleData& h, int position) {
  while (position < h.length && h.text[position] != kLineFeed) ++position;
  return position;
}

// A selection whose two ends have met still counts until it is cleared.
bool HasSelection(const KeyInputHandleData& h) { return h.anchor != -1 || h.selection_end != -1; }

void ClearSelection(KeyInputHandleData& h) { h.anchor = h.selection_end = -1; }

// Sorts and clamps the ends, removes what lies between them and leaves the cursor at the lower
// one. draw_start is pulled back if the text became shorter than it.
void DeleteSelection(KeyInputHandleData& h) {
  if (!HasSelection(h)) return;
  int s = h.anchor < h.selection_end ? h.anchor : h.selection_end;
  int e = h.anchor < h.selection_end ? h.selection_end : h.anchor;
  s = s < 0 ? 0 : (s > h.length ? h.length : s);
  e = e < 0 ? 0 : (e > h.length ? h.length : e);
  h.cursor = s;
  RemoveUnits(h, s, e);
  ClearSelection(h);
  if (h.length < h.draw_start) h.draw_start = h.length;
}

// Moves the cursor, extending the selection with Shift or clearing it.
void MoveCursor(KeyInputHandleData& h, int to, bool shift) {
  if (shift) {
    // The anchor is the cursor's place before the move, so it has to be taken before the cursor is
    // written.
    if (!HasSelection(h)) h.anchor = h.cursor;
    h.selection_end = to;
  } else {
    ClearSelection(h);
  }
  h.cursor = to;
}

// Needs a selection with both ends inside the text, as they are used here without clamping.
void CopySelection(const KeyInputHandleData& h) {
  int s = h.anchor < h.selection_end ? h.anchor : h.selection_end;
  int e = h.anchor < h.selection_end ? h.selection_end : h.anchor;
  std::u16string copy(h.text + s, h.text + e);
  WriteClipboardText(copy.c_str());
}

// Puts the clipboard into the ring instead of the text, so pasted characters meet the same limits
// as typed ones when the update loop reaches them.
void Paste(const KeyInputHandleData& h) {
  int bytes = ReadClipboardText(nullptr);
  if (bytes <= 0) return;
  std::u16string text(static_cast<size_t>(bytes / 2 + 2), u'\0');
  if (ReadClipboardText(text.data()) < 0) return;
  for (size_t i = 0; i < text.size() && text[i] != 0; ++i) {
    char16_t unit = text[i];
    if (unit == 13 || unit == 10) {
      if (h.new_line_allowed == 0) continue;
      // A line end of the clipboard (CR LF) is one line feed in the field.
      if (unit == 10 && i > 0 && text[i - 1] == 13) continue;
      // Edit takes 13 as the Enter key, which inserts a line feed in a field that allows new
      // lines.
      unit = 13;
    } else if (unit < 0x20) {
      // Pasted text is text: a control unit in it would act as an editing key or command
      // (a pasted Ctrl+V pasting again without end).
      continue;
    }
    // Once the ring is full, the rest of the clipboard text is dropped.
    if (PushInputChar(unit) != 0) break;
  }
}

void Insert(KeyInputHandleData& h, const char16_t* c, int n, CharCodeFormat format) {
  // No control unit but an allowed line feed reaches the text: the codes below 0x20 are
  // editing keys and commands, and a stray one would read as a control code where the text
  // is shown.
  if (c[0] < 0x20 && !(c[0] == kLineFeed && h.new_line_allowed != 0)) return;
  // Half a surrogate pair is no character.
  if (n == 1 && c[0] >= 0xD800 && c[0] <= 0xDFFF) return;
  // Comes before the checks below, which look at the text and cursor without the selection: a
  // minus typed over a fully selected number is at position 0 and is accepted.
  DeleteSelection(h);
  if (h.numbers_only != 0) {
    // Digits go in at any position, a minus only at the start, and a point only while the text has
    // none.
    bool ok = (c[0] >= u'0' && c[0] <= u'9') || (c[0] == u'-' && h.cursor == 0);
    if (c[0] == u'.') {
      ok = true;
      for (int i = 0; i < h.length; ++i) {
        if (h.text[i] == u'.') ok = false;
      }
    }
    if (!ok || n != 1) return;
  }
  // f is the new character's size in bytes and e that of the present text.
  int f = NarrowBytes(c, n, format);
  int e = TextNarrowBytes(h, format);
  if (h.single_byte_only != 0 && f != 1) return;
  if (h.double_byte_only != 0 && f == 1) return;
  // A character larger than the whole field must be refused here, as removing text below could
  // never make room for it.
  if (f > h.max_length || n > h.max_length) return;
  // The unit count is bounded too: a pair that takes fewer bytes than units must not overrun
  // the buffer of maximum + 1 units.
  while (h.max_length < e + f || h.max_length < h.cursor + n || h.max_length < h.length + n) {
    // A full field gives up characters from its end. With maximum 5 and "abcde", typing X at
    // cursor 2 gives "abXcd"; with the cursor at the end it gives "abcdX".
    int last = PreviousPosition(h, h.length);
    bool at_end = h.cursor == h.length;
    RemoveUnits(h, last, h.length);
    e = h.narrow_bytes;
    if (at_end || h.cursor > h.length) h.cursor = h.length;
  }
  const char16_t first = c[0], second = n == 2 ? c[1] : 0;
  if (h.cursor < h.length) {
    // Moves the tail with its terminator; at the end of the text a new terminator is written
    // instead.
    std::memmove(h.text + h.cursor + n, h.text + h.cursor,
                 sizeof(char16_t) * static_cast<size_t>(h.length - h.cursor + 1));
  } else {
    h.text[h.length + n] = 0;
  }
  h.text[h.cursor] = first;
  if (n == 2) h.text[h.cursor + 1] = second;
  h.cursor += n;
  h.length += n;
  h.narrow_bytes += f;
}

bool CtrlHeld() { return CheckKeyHeld(29) != 0 || CheckKeyHeld(157) != 0; }
bool ShiftHeld() { return CheckKeyHeld(42) != 0 || CheckKeyHeld(54) != 0; }

// Ends typing but keeps the handle and its text, so the result can still be read. With no active
// handle, later updates leave the ring alone.
void EndEditing(KeyInputHandleData& h, bool cancelled) {
  if (cancelled) h.cancelled = 1;
  h.done = 1;
  g_buffer.active = -1;
}

// Counts characters from the start of the line, so a surrogate pair is one column.
int ColumnOf(const KeyInputHandleData& h, int position) {
  int count = 0;
  for (int p = LineStart(h, position); p < position; p = NextPosition(h, p)) ++count;
  return count;
}

// Stops at the line's end when the line is shorter: column 5 on a line of two characters gives
// position 2 of that line.
int AdvanceColumns(const KeyInputHandleData& h, int from, int columns) {
  int end = LineEnd(h, from);
  int p = from;
  for (int i = 0; i < columns && p < end; ++i) p = NextPosition(h, p);
  return p > end ? end : p;
}

void Edit(KeyInputHandleData& h, const char16_t* c, int n, CharCodeFormat format) {
  ShowKeyInputCursor();
  // A surrogate pair gets code 0, which has no case below and so goes to Insert.
  const char16_t code = n == 1 ? c[0] : 0;
  switch (code) {
    case 3:
      if (HasSelection(h)) CopySelection(h);
      return;
    // Backspace: removes the selection, or else the whole character before the cursor.
    case 8:
      if (HasSelection(h)) {
        DeleteSelection(h);
      } else if (h.cursor > 0) {
        int from = PreviousPosition(h, h.cursor);
        bool line_feed = h.text[from] == kLineFeed;
        RemoveUnits(h, from, h.cursor);
        h.cursor = from;
        // Removing a line feed joins two lines, so drawing must start from the beginning of the
        // joined line for the cursor to stay in view.
        if (line_feed && h.draw_start >= h.cursor) h.draw_start = LineStart(h, h.cursor);
        if (h.draw_start > h.length) h.draw_start = h.length;
      }
      return;
    // A tab is swallowed and changes nothing.
    case 9: return;
    // Enter inserts a line feed where new lines are allowed; otherwise it finishes the input.
    case 13:
      if (h.new_line_allowed != 0) {
        Insert(h, &kLineFeed, 1, format);
      } else {
        EndEditing(h, false);
      }
      return;
    // Delete: without a selection it removes the character after the cursor, which stays in place.
    // With one, Shift makes it a cut.
    case 0x10:
      if (!HasSelection(h)) {
        if (h.cursor < h.length) RemoveUnits(h, h.cursor, NextPosition(h, h.cursor));
      } else if (ShiftHeld()) {
        CopySelection(h);
        DeleteSelection(h);
      } else {
        DeleteSelection(h);
      }
      return;
    case 0x16: Paste(h); return;
    case 0x18:
      if (HasSelection(h)) {
        CopySelection(h);
        DeleteSelection(h);
      }
      return;
    case 0x19:
    case 0x1A: {
      const bool end = code == 0x19;
      const bool shift = ShiftHeld();
      // With Ctrl the move goes to the end or start of the whole text, without it to that of the
      // line.
      if (CtrlHeld()) {
        MoveCursor(h, end ? h.length : 0, shift);
      } else {
        if (!end && h.cursor == 0) return;
        MoveCursor(h, end ? LineEnd(h, h.cursor) : LineStart(h, h.cursor), shift);
      }
      if (h.draw_start > h.cursor) h.draw_start = h.cursor;
      return;
    }
    case 0x1B:
      if (h.cancel_allowed != 0) EndEditing(h, true);
      return;
    case 0x1C:
      if (h.cursor < h.length) MoveCursor(h, NextPosition(h, h.cursor), ShiftHeld());
      return;
    case 0x1D:
      if (h.cursor > 0) {
        int to = PreviousPosition(h, h.cursor);
        bool line_feed = h.text[to] == kLineFeed;
        MoveCursor(h, to, ShiftHeld());
        // Stepping back over a line feed enters the line above, so drawing moves to that line's
        // start.
        if (line_feed && h.draw_start >= h.cursor) h.draw_start = LineStart(h, h.cursor);
        if (h.draw_start > h.cursor) h.draw_start = h.cursor;
      }
      return;
    case 0x1E:
    case 0x1F: {
      int start = LineStart(h, h.cursor);
      int column = ColumnOf(h, h.cursor);
      int to = h.cursor;
      if (code == 0x1E) {
        // start - 1 is the line feed that ends the line above, so LineStart from there finds that
        // line. In "abcd", line feed, "xyz", cursor 7 has start 5 and column 2 and moves to
        // position 2.
        if (start > 0) to = AdvanceColumns(h, LineStart(h, start - 1), column);
      } else {
        int end = LineEnd(h, h.cursor);
        if (end < h.length) to = AdvanceColumns(h, end + 1, column);
      }
      // On the first or last line the target is the cursor itself, but the call still clears the
      // selection or starts one with Shift.
      MoveCursor(h, to, ShiftHeld());
      if (h.draw_start > h.cursor) h.draw_start = h.cursor;
      return;
    }
    default: Insert(h, c, n, format); return;
  }
}

// Typing at the end of a field with room, the common case, appends a run of plain characters
// straight from the ring; it is what the editing step does for each of them one by one.
void AppendPlainRun(KeyInputHandleData& h, CharCodeFormat format) {
  // The shortcut holds only where Insert would do nothing but append: cursor at the end, no
  // selection, no character filter, and a byte count already kept in UTF-8.
  if (h.cursor != h.length || HasSelection(h) || h.numbers_only != 0 || h.single_byte_only != 0 ||
      h.double_byte_only != 0 || format != kCharCodeUtf8 || h.narrow_format != format)
    return;
  int read = g_buffer.read, length = h.length, bytes = h.narrow_bytes;
  while (read != g_buffer.write) {
    const char16_t u = g_buffer.ring[read];
    // Commands and surrogates stay in the ring for TakeInputChar and Edit.
    if (u < 0x20 || (u >= 0xD800 && u <= 0xDFFF)) break;
    const int f = u < 0x80 ? 1 : (u < 0x800 ? 2 : 3);
    // A full field is left to Insert, which replaces the last character instead of appending.
    if (bytes + f > h.max_length || length + 1 > h.max_length) break;
    h.text[length++] = u;
    bytes += f;
    read = read + 1 == kInputRingSlots ? 0 : read + 1;
  }
  if (length == h.length) return;
  h.text[length] = 0;
  h.length = h.cursor = length;
  h.narrow_bytes = bytes;
  // The units leave the ring only now, together with the new text, length and byte count.
  g_buffer.read = read;
  ShowKeyInputCursor();
}

// A unit position within the text that does not split a surrogate pair.
int CharacterBoundary(const KeyInputHandleData& h, int position) {
  position = position < 0 ? 0 : (position > h.length ? h.length : position);
  // A position between the halves of a pair moves back to the pair's start.
  if (position > 0 && position < h.length && IsLow(h.text[position]) && IsHigh(h.text[position - 1])) --position;
  return position;
}

// Freeing `text` frees `work` too, and the zeroing marks the slot as unused.
void FreeHandle(KeyInputHandleData& h) {
  if (h.text != nullptr) FreeTrackedMemory(h.text);
  std::memset(&h, 0, sizeof h);
}

bool AnyInUse() {
  for (const KeyInputHandleData& h : g_handles) {
    if (h.in_use != 0) return true;
  }
  return false;
}

}  // namespace key_input_detail

using namespace key_input_detail;

int KeyInputWantsIme() { return g_buffer.wants_ime; }

// Empties the ring and drops the active handle, but leaves the fields themselves alone.
void ResetInputCharBufferState() {
  g_buffer.read = g_buffer.write = 0;
  g_buffer.active = -1;
  g_buffer.next_check = 0;
  g_buffer.wants_ime = 0;
}

void DeleteActiveKeyInputSelection() {
  if (KeyInputHandleData* h = Lookup(g_buffer.active)) DeleteSelection(*h);
}

int PushInputChar(char16_t unit) {
  int next = g_buffer.write + 1 == kInputRingSlots ? 0 : g_buffer.write + 1;
  // A full ring refuses the unit with -1 and keeps what it holds.
  if (next == g_buffer.read) return -1;
  g_buffer.ring[g_buffer.write] = unit;
  g_buffer.write = next;
  return 0;
}

int IsInputCharBufferFull() {
  int next = g_buffer.write + 1 == kInputRingSlots ? 0 : g_buffer.write + 1;
  return next == g_buffer.read ? 1 : 0;
}

// Returns the number of units taken, or 0 when the ring is empty or holds just the first half of a
// pair, which then waits for the rest. `out` needs room for two units.
int TakeInputChar(char16_t* out) {
  if (g_buffer.read == g_buffer.write) return 0;
  auto advance = [](int p) { return p + 1 == kInputRingSlots ? 0 : p + 1; };
  char16_t first = g_buffer.ring[g_buffer.read];
  if (IsHigh(first)) {
    int second = advance(g_buffer.read);
    if (second == g_buffer.write) return 0;  // the rest of the pair is not here yet
    out[0] = first;
    if (!IsLow(g_buffer.ring[second])) {  // a lone high surrogate: the next unit stays
      g_buffer.read = second;
      return 1;
    }
    out[1] = g_buffer.ring[second];
    g_buffer.read = advance(second);
    return 2;
  }
  out[0] = first;
  g_buffer.read = advance(g_buffer.read);
  return 1;
}

// Messages are handled inside the loop because they may push further characters; it ends when a
// take finds nothing. An open IME composition is cancelled last, so that it does not deliver text
// afterwards.
int ClearInputCharBuffer() {
  for (;;) {
    if (NeighbourPumpMessagesBody() != 0) break;
    char16_t c[2];
    int n = TakeInputChar(c);
    if (n == 0 || c[0] == 0) break;
  }
  g_buffer.read = g_buffer.write = 0;
  if (GetImeOpen() != 0) CancelImeComposition();
  return 0;
}

// Covers cursor and editing codes, but not all that Edit acts on: 3, 8, 13 and 0x1B give 0.
int IsEditingKeyCode(char16_t unit) {
  switch (unit) {
    case 0x10: case 0x1D: case 0x1C: case 0x1E: case 0x1F: case 0x1A: case 0x19: case 0x17: case 0x15:
      return 1;
    default: return 0;
  }
}

int CreateKeyInputHandle(int max_length, int cancel_allowed, int single_byte_only,
                         int numbers_only, int double_byte_only, int new_line_allowed) {
  if (max_length <= 0) return -1;
  int index = 0;
  while (index < kMaxKeyInputHandles && g_handles[index].in_use != 0) ++index;
  if (index == kMaxKeyInputHandles) return -1;
  KeyInputHandleData& h = g_handles[index];
  std::memset(&h, 0, sizeof h);
  const size_t units = static_cast<size_t>(max_length) + 1;
  // One zeroed block serves both buffers, each with room for the maximum plus a terminator.
  auto* buffers = static_cast<char16_t*>(AllocTrackedMemoryZeroed(units * 2 * sizeof(char16_t), __FILE__, __LINE__));
  if (buffers == nullptr) return -1;
  h.text = buffers;
  h.work = buffers + units;
  h.buffer_bytes = static_cast<int>(units * 2);
  h.cancel_allowed = cancel_allowed;
  h.single_byte_only = single_byte_only;
  h.numbers_only = numbers_only;
  h.double_byte_only = double_byte_only;
  h.new_line_allowed = new_line_allowed;
  h.max_length = max_length;
  h.in_use = 1;
  h.check = g_buffer.next_check;
  h.anchor = h.selection_end = -1;
  h.narrow_format = GetCharCodeFormat();
  // The next handle gets another check number, which is what makes an old handle to this slot fail
  // in Lookup.
  g_buffer.next_check = g_buffer.next_check + 1 >= kHandleCheckLimit ? 0 : g_buffer.next_check + 1;
  g_buffer.wants_ime = single_byte_only == 0 ? 1 : 0;
  RefreshImeState(0);
  // Input typed before the field existed is thrown away. The new handle is not active yet.
  ClearInputCharBuffer();
  // The handle packs slot index, check number and type into one integer, which Lookup takes apart
  // again.
  return index | (h.check << kHandleCheckShift) | (static_cast<int>(HandleType::KeyInput) << kHandleTypeShift);
}

int DeleteKeyInputHandle(int handle) {
  KeyInputHandleData* h = Lookup(handle);
  if (h == nullptr) return -1;
  FreeHandle(*h);
  if (g_buffer.active == handle) g_buffer.active = -1;
  // With the last field gone nothing needs the IME, so the wish is withdrawn.
  if (!AnyInUse()) {
    g_buffer.wants_ime = 0;
    RefreshImeState(0);
  }
  return 0;
}

int DeleteAllKeyInputHandles() {
  for (int i = 0; i < kMaxKeyInputHandles; ++i) {
    if (g_handles[i].in_use == 0) continue;
    // Rebuilds the handle from slot and check number so that the normal deletion accepts it.
    DeleteKeyInputHandle(i | (g_handles[i].check << kHandleCheckShift) |
                         (static_cast<int>(HandleType::KeyInput) << kHandleTypeShift));
  }
  g_buffer.active = -1;
  return 0;
}

int ActivateKeyInputHandle(int handle) {
  KeyInputHandleData* h = nullptr;
  if (handle >= 0) {
    h = Lookup(handle);
    if (h == nullptr) return -1;
  }
  ShowKeyInputCursor();
  // Activating the field that is already being edited must not clear the ring, or characters
  // waiting there would be lost.
  if (h != nullptr && handle == g_buffer.active && h->done == 0) return 0;
  if (KeyInputHandleData* previous = Lookup(g_buffer.active)) ClearSelection(*previous);
  if (h == nullptr) {
    g_buffer.active = -1;
    g_buffer.wants_ime = 0;
  } else {
    // Characters typed before the switch must not land in the new field.
    ClearInputCharBuffer();
    g_buffer.active = handle;
    // A finished or cancelled field becomes editable again, with its text kept.
    h->done = h->cancelled = 0;
    g_buffer.wants_ime = h->single_byte_only == 0 ? 1 : 0;
  }
  RefreshImeState(0);
  return 0;
}

int GetActiveKeyInputHandle() { return g_buffer.active; }

int GetKeyInputHandleState(int handle) {
  KeyInputHandleData* h = Lookup(handle);
  if (h == nullptr) return -1;
  // Tested before `done`, because cancelling sets both. The results are 0 for unfinished, 1 for
  // finished and 2 for cancelled.
  if (h->cancelled != 0) return 2;
  return h->done != 0 ? 1 : 0;
}

int GetKeyInputHandleText(char* buffer, int handle, int buffer_size) {
  KeyInputHandleData* h = Lookup(handle);
  if (h == nullptr || buffer == nullptr || buffer_size <= 0) return -1;
  CharCodeFormat format = GetCharCodeFormat();
  int written = 0;
  // Whole characters only, as many as fit before the terminator.
  for (int p = 0; p < h->length; p = NextPosition(*h, p)) {
    char one[16];
    int units = UnitsAt(*h, p);
    int bytes = ConvertCodeFormatString(h->text + p, units, kCharCodeUtf16Le, one, sizeof one, format) - 1;
    if (bytes <= 0) continue;
    // With a 6-byte buffer and two characters of 3 bytes, the first fits and the second would need
    // 7 with the terminator, so one is returned.
    if (written + bytes + 1 > buffer_size) break;
    std::memcpy(buffer + written, one, static_cast<size_t>(bytes));
    written += bytes;
  }
  buffer[written] = 0;
  return 0;
}

int SetKeyInputHandleText(const char* text, int handle) {
  if (Lookup(handle) == nullptr || text == nullptr) return -1;
  CharCodeFormat format = GetCharCodeFormat();
  // Converting into a null buffer gives the size needed; an empty or failed result still gets room
  // for a terminator.
  int bytes = ConvertCodeFormatString(text, -1, format, nullptr, 0, kCharCodeUtf16Le);
  if (bytes <= 0) bytes = 2;
  std::u16string wide(static_cast<size_t>(bytes / 2 + 1), u'\0');
  ConvertCodeFormatString(text, -1, format, wide.data(), static_cast<int>(wide.size() * 2), kCharCodeUtf16Le);
  return SetKeyInputHandleTextWide(wide.c_str(), handle);
}

// Replaces the whole text, puts the cursor at its end and clears the selection. The single-byte,
// double-byte and number filters of typing are not applied here.
int SetKeyInputHandleTextWide(const char16_t* text, int handle) {
  KeyInputHandleData* h = Lookup(handle);
  if (h == nullptr || text == nullptr) return -1;
  CharCodeFormat format = GetCharCodeFormat();
  // Whole characters within the same limits typing keeps: the maximum in units and in bytes.
  // Half a surrogate pair is no character and is left out, as typing leaves it out.
  int units = 0, bytes = 0;
  for (int i = 0; text[i] != 0;) {
    int n = IsHigh(text[i]) && IsLow(text[i + 1]) ? 2 : 1;
    if (n == 1 && text[i] >= 0xD800 && text[i] <= 0xDFFF) {
      ++i;
      continue;
    }
    int f = NarrowBytes(text + i, n, format);
    // Text past the first character that breaks a limit is cut off, and a pair is taken whole or
    // not at all.
    if (units + n > h->max_length || bytes + f > h->max_length) break;
    for (int k = 0; k < n; ++k) h->text[units++] = text[i++];
    bytes += f;
  }
  h->text[units] = 0;
  h->length = h->cursor = units;
  h->narrow_bytes = bytes;
  h->narrow_format = format;
  ClearSelection(*h);
  if (h->draw_start > h->length) h->draw_start = h->length;
  ShowKeyInputCursor();
  return 0;
}

int UpdateKeyInputHandles() {
  RestoreImeAfterActivation();
  if (g_buffer.active == -1) return 0;
  KeyInputHandleData* h = Lookup(g_buffer.active);
  if (h == nullptr) return -1;
  const CharCodeFormat format = GetCharCodeFormat();
  // Finishing the field ends the loop, and units still in the ring stay there. The plain run is
  // tried again after each edit.
  while (h->done == 0) {
    AppendPlainRun(*h, format);
    char16_t c[2];
    int n = TakeInputChar(c);
    if (n == 0) break;
    Edit(*h, c, n, format);
  }
  return 0;
}

// The view points at the field's own text, so it must not be used after the handle is deleted.
// Returns 1 for a finished field, else 0.
int GetKeyInputView(int handle, KeyInputView* out) {
  KeyInputHandleData* h = Lookup(handle);
  if (h == nullptr) return -1;
  *out = {h->text, h->length, h->cursor, h->anchor, h->selection_end, h->draw_start,
          handle == g_buffer.active ? 1 : 0};
  return h->done != 0 ? 1 : 0;
}

int SetKeyInputCursor(int handle, int cursor) {
  KeyInputHandleData* h = Lookup(handle);
  if (h == nullptr) return -1;
  h->cursor = CharacterBoundary(*h, cursor);
  return 0;
}

int SetKeyInputSelection(int handle, int anchor, int end) {
  KeyInputHandleData* h = Lookup(handle);
  if (h == nullptr) return -1;
  auto clamp = [h](int v) { return v < 0 ? -1 : CharacterBoundary(*h, v); };
  h->anchor = clamp(anchor);
  h->selection_end = clamp(end);
  // A selection needs both ends, so one negative end clears it altogether.
  if (h->anchor < 0 || h->selection_end < 0) ClearSelection(*h);
  return 0;
}

int SetKeyInputDrawStart(int handle, int draw_start) {
  KeyInputHandleData* h = Lookup(handle);
  if (h == nullptr) return -1;
  h->draw_start = CharacterBoundary(*h, draw_start);
  return 0;
}

// Returns 1 for a high surrogate, 2 for the low half of a pair, 0 for other units and -1 outside
// the text.
int GetUtf16UnitKind(const char16_t* text, int position) {
  int length = 0;
  while (text[length] != 0) ++length;
  if (position < 0 || position >= length) return -1;
  if (IsHigh(text[position])) return 1;
  if (position > 0 && IsLow(text[position]) && IsHigh(text[position - 1])) return 2;
  return 0;
}

// Counts a pair as one, so "A" followed by a pair is 3 units and 2 characters. A pair cut by the
// unit limit still counts once.
int CountUtf16Chars(const char16_t* text, int units) {
  int count = 0;
  for (int i = 0; i < units && text[i] != 0; ++i) {
    if (IsHigh(text[i]) && i + 1 < units && IsLow(text[i + 1])) ++i;
    ++count;
  }
  return count;
}

}  // namespace ZiDiv
