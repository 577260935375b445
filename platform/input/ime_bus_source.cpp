// The desktop's input method through its bus client library: the window's own input context,
// which takes the keys of the window while the input method serves it and reports the preedit
// (with its segments), the lookup table and the committed text.
//
// While this source serves, the video layer's own text input is off: keys reach the input
// context from the window system's raw key events, and those it does not take are typed as
// the characters their key symbols stand for.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xutil.h>
#include <ibus.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/input/input_method.h"

namespace platform_input {
namespace ime_bus_source_detail {

constexpr int kFocusTimeoutMs = 2000;  // for the calls that wait for the input method

std::u16string Utf16Of(const gchar* text, glong* characters) {
  std::u16string out;
  glong read = 0, written = 0;
  gunichar2* units = g_utf8_to_utf16(text != nullptr ? text : "", -1, &read, &written, nullptr);
  if (units != nullptr) out.assign(reinterpret_cast<const char16_t*>(units), static_cast<size_t>(written));
  g_free(units);
  if (characters != nullptr) *characters = g_utf8_strlen(text != nullptr ? text : "", -1);
  return out;
}

// The unit offset of each character position (one more entry than characters).
std::vector<int> UnitOffsets(const std::u16string& text) {
  std::vector<int> offsets;
  for (size_t i = 0; i < text.size(); ++i) {
    offsets.push_back(static_cast<int>(i));
    if (text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size()) ++i;
  }
  offsets.push_back(static_cast<int>(text.size()));
  return offsets;
}

class ImeBusSource final : public ImeSource {
 public:
  ImeBusSource(IBusBus* bus, IBusInputContext* context, bool keys) : bus_(bus), context_(context), keys_(keys) {
    ibus_input_context_set_capabilities(context_, capabilities_);
    Connect("commit-text", G_CALLBACK(OnCommit));
    Connect("update-preedit-text", G_CALLBACK(OnPreedit));
    Connect("show-preedit-text", G_CALLBACK(OnShowPreedit));
    Connect("hide-preedit-text", G_CALLBACK(OnHidePreedit));
    Connect("update-lookup-table", G_CALLBACK(OnLookupTable));
    Connect("show-lookup-table", G_CALLBACK(OnShowLookupTable));
    Connect("hide-lookup-table", G_CALLBACK(OnHideLookupTable));
    if (keys_) {
      SDL_StopTextInput();
      SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    }
  }
  ~ImeBusSource() override {
    for (gulong id : handlers_) g_signal_handler_disconnect(context_, id);
    if (focused_in_) ibus_input_context_focus_out(context_);
    g_object_unref(context_);
    g_object_unref(bus_);
    if (keys_) {
      SDL_EventState(SDL_SYSWMEVENT, SDL_DISABLE);
      if (SDL_WasInit(SDL_INIT_VIDEO) != 0) SDL_StartTextInput();
    }
  }

  void Associate(int associated) override {
    associated_ = associated != 0;
    UpdateFocus();
  }
  void Focus(int focused) override {
    window_focused_ = focused != 0;
    UpdateFocus();
  }

  bool TranslateEvent(const SDL_Event& event) override {
    switch (event.type) {
      case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) Focus(1);
        if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) Focus(0);
        return false;
      case SDL_SYSWMEVENT: TranslateKey(event); return true;
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        // The input context took the key this event stands for.
        if (!key_taken_) return false;
        key_taken_ = false;
        return true;
      default: return false;
    }
  }

  void Pump() override {
    // Bounded, so that a flood of bus traffic never holds the window.
    for (int i = 0; i < 256 && g_main_context_iteration(nullptr, FALSE) != FALSE; ++i) {
    }
  }

  // Waits for the input method's answer, so that what it reports after the cancel comes after
  // it here too (it is taken by the next pass of the pump).
  void CancelComposition() override {
    preedit_.clear();
    GVariant* reply = g_dbus_proxy_call_sync(G_DBUS_PROXY(context_), "Reset", nullptr, G_DBUS_CALL_FLAGS_NONE,
                                             kFocusTimeoutMs, nullptr, nullptr);
    if (reply != nullptr) g_variant_unref(reply);
  }
  int SetComposition(const char16_t*, int) override { return 0; }
  int CanSetComposition() override { return 0; }
  int Reconvert(int, ReconvertString*) override { return 0; }
  void SetCandidatePage(int, int) override {}
  // The input method draws its own preedit and lookup table where the window does not take them.
  int ShowOwnWindows(int composition, int candidates) override {
    capabilities_ = IBUS_CAP_FOCUS | (composition != 0 ? 0 : IBUS_CAP_PREEDIT_TEXT) |
                    (candidates != 0 ? 0 : IBUS_CAP_LOOKUP_TABLE);
    ibus_input_context_set_capabilities(context_, capabilities_);
    return 1;
  }

 private:
  void Connect(const char* signal, GCallback callback) {
    handlers_.push_back(g_signal_connect(context_, signal, callback, this));
  }

  // The context has the focus while the window has it and takes input-method text. Taking the
  // focus waits for the input method's answer, so that what it shows on focus (a composition it
  // kept) is here before the next frame is drawn.
  void UpdateFocus() {
    const bool wanted = associated_ && window_focused_;
    if (wanted == focused_in_) return;
    focused_in_ = wanted;
    if (!wanted) {
      ibus_input_context_focus_out(context_);
      return;
    }
    GVariant* reply = g_dbus_proxy_call_sync(G_DBUS_PROXY(context_), "FocusIn", nullptr, G_DBUS_CALL_FLAGS_NONE,
                                             kFocusTimeoutMs, nullptr, nullptr);
    if (reply != nullptr) g_variant_unref(reply);
    Pump();
  }

  void TranslateKey(const SDL_Event& event) {
    const SDL_SysWMmsg* message = event.syswm.msg;
    if (message == nullptr || message->subsystem != SDL_SYSWM_X11) return;
    XEvent x = message->msg.x11.event;
    if (x.type != KeyPress && x.type != KeyRelease) return;
    char ignored[16];
    KeySym symbol = NoSymbol;
    XLookupString(&x.xkey, ignored, sizeof ignored, &symbol, nullptr);
    guint state = x.xkey.state;
    if (x.type == KeyRelease) state |= IBUS_RELEASE_MASK;
    key_taken_ = false;
    if (focused_in_ &&
        ibus_input_context_process_key_event(context_, static_cast<guint32>(symbol), x.xkey.keycode - 8, state) != FALSE) {
      key_taken_ = true;
      Pump();
      return;
    }
    if (x.type != KeyPress || (x.xkey.state & (ControlMask | Mod1Mask)) != 0) return;
    const gunichar c = ibus_keyval_to_unicode(static_cast<guint>(symbol));
    if (c < 0x20 || c == 0x7F) return;
    gchar utf8[8] = {};
    g_unichar_to_utf8(c, utf8);
    const std::u16string text = Utf16Of(utf8, nullptr);
    ReportTypedText(text.data(), static_cast<int>(text.size()));
  }

  void ShowPreedit() {
    if (!preedit_shown_ || preedit_.empty()) {
      ReportComposition(nullptr, 0, 0, nullptr, 0, nullptr);
      return;
    }
    ReportComposition(preedit_.data(), static_cast<int>(preedit_.size()), preedit_cursor_, clauses_.data(),
                      static_cast<int>(clauses_.size()), attributes_.data());
  }

  // The preedit's segments: every attribute's ends split it into clauses; characters under a
  // highlight (a background or foreground colour) are the clause being converted, the others
  // converted text when anything is highlighted, else plain input.
  void TakePreedit(IBusText* text, guint cursor) {
    glong characters = 0;
    preedit_ = Utf16Of(text != nullptr ? text->text : nullptr, &characters);
    const std::vector<int> offsets = UnitOffsets(preedit_);
    characters = static_cast<glong>(offsets.size()) - 1;
    std::vector<bool> highlighted(static_cast<size_t>(characters), false);
    std::vector<bool> boundary(static_cast<size_t>(characters) + 1, false);
    boundary.front() = boundary.back() = true;
    bool any = false;
    IBusAttrList* list = text != nullptr ? ibus_text_get_attributes(text) : nullptr;
    for (guint i = 0; list != nullptr; ++i) {
      IBusAttribute* attribute = ibus_attr_list_get(list, i);
      if (attribute == nullptr) break;
      const glong start = std::min<glong>(attribute->start_index, characters);
      const glong end = std::min<glong>(attribute->end_index, characters);
      if (start >= end) continue;
      boundary[static_cast<size_t>(start)] = boundary[static_cast<size_t>(end)] = true;
      if (attribute->type == IBUS_ATTR_TYPE_BACKGROUND || attribute->type == IBUS_ATTR_TYPE_FOREGROUND) {
        for (glong c = start; c < end; ++c) highlighted[static_cast<size_t>(c)] = true;
        any = true;
      }
    }
    clauses_.clear();
    attributes_.assign(preedit_.size(), kAttrInput);
    for (glong c = 0; c <= characters; ++c) {
      if (boundary[static_cast<size_t>(c)]) clauses_.push_back(static_cast<uint32_t>(offsets[static_cast<size_t>(c)]));
      if (c == characters) break;
      const uint8_t value = highlighted[static_cast<size_t>(c)] ? kAttrTargetConverted : (any ? kAttrConverted : kAttrInput);
      for (int u = offsets[static_cast<size_t>(c)]; u < offsets[static_cast<size_t>(c) + 1]; ++u) {
        attributes_[static_cast<size_t>(u)] = value;
      }
    }
    const glong at = std::min<glong>(static_cast<glong>(cursor), characters);
    preedit_cursor_ = offsets[static_cast<size_t>(at)];
  }

  void ShowLookupTable() {
    if (!table_shown_ || candidates_.empty()) {
      ReportCandidatesClosed();
      return;
    }
    std::vector<const char16_t*> texts;
    std::vector<int> units;
    for (const std::u16string& c : candidates_) {
      texts.push_back(c.data());
      units.push_back(static_cast<int>(c.size()));
    }
    ReportCandidates(texts.data(), units.data(), static_cast<int>(texts.size()), selection_, page_size_);
  }

  void TakeLookupTable(IBusLookupTable* table) {
    candidates_.clear();
    const guint count = table != nullptr ? ibus_lookup_table_get_number_of_candidates(table) : 0;
    for (guint i = 0; i < count; ++i) {
      IBusText* text = ibus_lookup_table_get_candidate(table, i);
      candidates_.push_back(Utf16Of(text != nullptr ? text->text : nullptr, nullptr));
    }
    selection_ = table != nullptr ? static_cast<int>(ibus_lookup_table_get_cursor_pos(table)) : 0;
    page_size_ = table != nullptr ? static_cast<int>(ibus_lookup_table_get_page_size(table)) : 0;
  }

  static void OnCommit(IBusInputContext*, IBusText* text, gpointer self) {
    static_cast<ImeBusSource*>(self)->preedit_.clear();
    const std::u16string units = Utf16Of(text != nullptr ? text->text : nullptr, nullptr);
    ReportResult(units.data(), static_cast<int>(units.size()));
  }
  static void OnPreedit(IBusInputContext*, IBusText* text, guint cursor, gboolean visible, gpointer self) {
    auto* source = static_cast<ImeBusSource*>(self);
    source->TakePreedit(text, cursor);
    source->preedit_shown_ = visible != FALSE;
    source->ShowPreedit();
  }
  static void OnShowPreedit(IBusInputContext*, gpointer self) {
    auto* source = static_cast<ImeBusSource*>(self);
    source->preedit_shown_ = true;
    source->ShowPreedit();
  }
  static void OnHidePreedit(IBusInputContext*, gpointer self) {
    auto* source = static_cast<ImeBusSource*>(self);
    source->preedit_shown_ = false;
    source->ShowPreedit();
  }
  static void OnLookupTable(IBusInputContext*, IBusLookupTable* table, gboolean visible, gpointer self) {
    auto* source = static_cast<ImeBusSource*>(self);
    source->TakeLookupTable(table);
    source->table_shown_ = visible != FALSE;
    source->ShowLookupTable();
  }
  static void OnShowLookupTable(IBusInputContext*, gpointer self) {
    auto* source = static_cast<ImeBusSource*>(self);
    source->table_shown_ = true;
    source->ShowLookupTable();
  }
  static void OnHideLookupTable(IBusInputContext*, gpointer self) {
    auto* source = static_cast<ImeBusSource*>(self);
    source->table_shown_ = false;
    source->ShowLookupTable();
  }

  IBusBus* bus_;
  IBusInputContext* context_;
  bool keys_;
  std::vector<gulong> handlers_;
  bool associated_ = false, window_focused_ = true, focused_in_ = false, key_taken_ = false;
  // What the window draws itself: the preedit and the lookup table, until it says otherwise.
  guint capabilities_ = IBUS_CAP_PREEDIT_TEXT | IBUS_CAP_LOOKUP_TABLE | IBUS_CAP_FOCUS;
  std::u16string preedit_;
  int preedit_cursor_ = 0;
  bool preedit_shown_ = false;
  std::vector<uint32_t> clauses_;
  std::vector<uint8_t> attributes_;
  std::vector<std::u16string> candidates_;
  int selection_ = 0, page_size_ = 0;
  bool table_shown_ = false;
};

}  // namespace ime_bus_source_detail

ImeSource* ConnectImeBus(int headless) {
  // Without a desktop session only a bus that the environment names counts.
  const char* address = std::getenv("IBUS_ADDRESS");
  if (headless != 0 && (address == nullptr || address[0] == 0)) return nullptr;
  ibus_init();
  IBusBus* bus = ibus_bus_new();
  if (bus == nullptr) return nullptr;
  if (ibus_bus_is_connected(bus) == FALSE) {
    g_object_unref(bus);
    return nullptr;
  }
  IBusInputContext* context = ibus_bus_create_input_context(bus, "ostel");
  if (context == nullptr) {
    g_object_unref(bus);
    return nullptr;
  }
  return new ime_bus_source_detail::ImeBusSource(bus, context, headless == 0);
}

}  // namespace platform_input
