/*
 * Runs a private D-Bus session daemon and answers on it as an IBus input method with fixed output,
 * so that an input client can be driven without a real one. The constructor starts the daemon,
 * claims the IBus name, registers two objects and hands their main context to a thread that runs
 * the loop. From then on OnCall records each method call under a lock and replies, sending
 * composition or commit signals on FocusIn and Reset. Calls gives other threads a copy of the
 * record. The destructor stops the loop and joins before it frees what the handlers use.
 */
#include "tests/support/fake_ime_bus.h"

#include <gio/gio.h>
#include <ibus.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace testsupport {

namespace fake_ime_bus_detail {

constexpr char kContextPath[] = "/org/freedesktop/IBus/InputContext_1";

// The order of the interfaces matters: the constructor registers the first at the bus path and the
// second at kContextPath. GDBus checks incoming arguments against these signatures before it calls
// OnCall, which can therefore unpack them without checks of its own.
constexpr char kIntrospection[] =
    "<node>"
    " <interface name='org.freedesktop.IBus'>"
    "  <method name='CreateInputContext'><arg type='s' direction='in'/><arg type='o' direction='out'/></method>"
    " </interface>"
    " <interface name='org.freedesktop.IBus.InputContext'>"
    "  <method name='FocusIn'/>"
    "  <method name='FocusOut'/>"
    "  <method name='Reset'/>"
    "  <method name='SetCapabilities'><arg type='u' direction='in'/></method>"
    "  <method name='SetCursorLocation'><arg type='i' direction='in'/><arg type='i' direction='in'/>"
    "   <arg type='i' direction='in'/><arg type='i' direction='in'/></method>"
    "  <method name='ProcessKeyEvent'><arg type='u' direction='in'/><arg type='u' direction='in'/>"
    "   <arg type='u' direction='in'/><arg type='b' direction='out'/></method>"
    "  <signal name='CommitText'><arg type='v'/></signal>"
    "  <signal name='UpdatePreeditText'><arg type='v'/><arg type='u'/><arg type='b'/></signal>"
    "  <signal name='HidePreeditText'/>"
    "  <signal name='UpdateLookupTable'><arg type='v'/><arg type='b'/></signal>"
    "  <signal name='HideLookupTable'/>"
    " </interface>"
    "</node>";

}  // namespace fake_ime_bus_detail

using namespace fake_ime_bus_detail;

// The pointers are set before the serving thread starts. After that, calls is shared between
// threads and needs lock, while focus_count is touched by OnCall alone and needs none.
struct FakeImeBus::Service {
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  GDBusConnection* connection = nullptr;
  GDBusNodeInfo* node = nullptr;
  std::mutex lock;
  std::vector<std::string> calls;
  int focus_count = 0;
};

const std::vector<std::string>& FakeImeBus::Clauses() {
  static const std::vector<std::string> clauses = {"かん", "じ", "へんかん"};
  return clauses;
}

const std::vector<std::string>& FakeImeBus::Candidates() {
  static const std::vector<std::string> candidates = {"漢字", "感じ", "幹事", "監事", "完治", "寛治",
                                                      "莞爾", "換字", "官地", "勘自", "完二", "乾地"};
  return candidates;
}

const char* FakeImeBus::Committed() { return "漢字変換"; }

namespace fake_ime_bus_detail {

// With no destination the signal is broadcast to whoever subscribed to it. A floating parameters
// variant is consumed here; null stands for a signal without arguments.
void Emit(GDBusConnection* connection, const char* name, GVariant* parameters) {
  g_dbus_connection_emit_signal(connection, nullptr, kContextPath, "org.freedesktop.IBus.InputContext", name,
                                parameters, nullptr);
}

GVariant* Serialized(gpointer object) { return ibus_serializable_serialize(IBUS_SERIALIZABLE(object)); }

// The composition and its candidates: every clause underlined, the converted one highlighted.
void ShowComposition(GDBusConnection* connection) {
  std::string whole;
  IBusAttrList* attributes = ibus_attr_list_new();
  guint start = 0;
  for (size_t i = 0; i < FakeImeBus::Clauses().size(); ++i) {
    const std::string& clause = FakeImeBus::Clauses()[i];
    // IBus attribute ranges count characters, not bytes, and the end is exclusive. The three
    // clauses have 2, 1 and 4 characters, so their ranges are 0 to 2, 2 to 3 and 3 to 7, although
    // each character takes three bytes in UTF-8.
    const guint end = start + static_cast<guint>(g_utf8_strlen(clause.c_str(), -1));
    ibus_attr_list_append(attributes, ibus_attribute_new(IBUS_ATTR_TYPE_UNDERLINE, IBUS_ATTR_UNDERLINE_SINGLE, start, end));
    if (static_cast<int>(i) == FakeImeBus::kConvertedClause) {
      ibus_attr_list_append(attributes, ibus_attribute_new(IBUS_ATTR_TYPE_BACKGROUND, 0xFF0000, start, end));
    }
    whole += clause;
    start = end;
  }
  IBusText* text = ibus_text_new_from_string(whole.c_str());
  ibus_text_set_attributes(text, attributes);
  Emit(connection, "UpdatePreeditText",
       g_variant_new("(vub)", Serialized(text), static_cast<guint>(FakeImeBus::kCursor), TRUE));
  IBusLookupTable* table = ibus_lookup_table_new(FakeImeBus::kPageSize, 0, TRUE, FALSE);
  for (const std::string& candidate : FakeImeBus::Candidates()) {
    ibus_lookup_table_append_candidate(table, ibus_text_new_from_string(candidate.c_str()));
  }
  ibus_lookup_table_set_cursor_pos(table, FakeImeBus::kSelection);
  Emit(connection, "UpdateLookupTable", g_variant_new("(vb)", Serialized(table), TRUE));
  // New IBus objects carry a floating reference. Sinking it first makes it ours, so that the unref
  // frees the object; the signal holds a serialized form and no longer needs it.
  g_object_unref(g_object_ref_sink(text));
  g_object_unref(g_object_ref_sink(table));
}

void Commit(GDBusConnection* connection) {
  IBusText* text = ibus_text_new_from_string(FakeImeBus::Committed());
  Emit(connection, "CommitText", g_variant_new("(v)", Serialized(text)));
  Emit(connection, "HideLookupTable", nullptr);
  IBusText* empty = ibus_text_new_from_string("");
  // An empty text marked as not visible takes the composition down, after the final text has been
  // committed and the candidates hidden.
  Emit(connection, "UpdatePreeditText", g_variant_new("(vub)", Serialized(empty), 0u, FALSE));
  g_object_unref(g_object_ref_sink(text));
  g_object_unref(g_object_ref_sink(empty));
}

// Runs on the serving thread for both objects and tells the calls apart by method name alone. Each
// path must answer the invocation exactly once, or a client waiting for the reply would hang until
// its time-out.
void OnCall(GDBusConnection* connection, const gchar*, const gchar*, const gchar*, const gchar* method,
            GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto* service = static_cast<FakeImeBus::Service*>(data);
  const std::string name = method;
  {
    // The lock covers the recording only and is released before signals are sent. As the call is
    // recorded before it is answered, a client that has its reply will find the call in Calls.
    std::lock_guard hold(service->lock);
    // The capabilities a client sets are named with the call.
    guint32 capabilities = 0;
    if (name == "SetCapabilities" && parameters != nullptr) g_variant_get(parameters, "(u)", &capabilities);
    // A SetCapabilities call with the value 9 is kept as "SetCapabilities 9"; other calls are kept
    // by bare name.
    service->calls.push_back(name == "SetCapabilities" ? name + " " + std::to_string(capabilities) : name);
  }
  if (name == "CreateInputContext") {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", kContextPath));
    return;
  }
  if (name == "FocusIn") {
    // The signals go out before the answer, so that a client that waits for the answer has them.
    if (service->focus_count++ == 0) {
      ShowComposition(connection);
    } else {
      Commit(connection);
    }
  }
  // Reset leaves focus_count alone, so the composition it shows again is still committed by the
  // next FocusIn.
  if (name == "Reset") ShowComposition(connection);
  if (name == "ProcessKeyEvent") {
    // FALSE tells the client that the input method did not take the key, which leaves the client
    // to handle it.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
    return;
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

}  // namespace fake_ime_bus_detail

FakeImeBus::FakeImeBus() {
  // Because of --fork the started command ends once the daemon is up, so pclose does not wait for
  // the daemon's whole life. The daemon's own pid has to be printed, as popen does not give it.
  FILE* daemon = popen("dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null", "r");
  if (daemon == nullptr) return;
  char address[512] = {}, pid[32] = {};
  const bool read = std::fgets(address, sizeof address, daemon) != nullptr && std::fgets(pid, sizeof pid, daemon) != nullptr;
  pclose(daemon);
  // A dbus-daemon that cannot be run is noticed here, since popen succeeds as soon as the shell
  // starts.
  if (!read) return;
  std::string text = address;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  // Kept before the steps that can fail, so that the destructor ends the daemon even after an
  // early return.
  daemon_pid_ = std::atoi(pid);
  service_ = new Service;
  service_->context = g_main_context_new();
  service_->loop = g_main_loop_new(service_->context, FALSE);
  service_->node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  // The connection and the objects are made on the service's own thread and context.
  g_main_context_push_thread_default(service_->context);
  service_->connection = g_dbus_connection_new_for_address_sync(
      text.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  bool ok = service_->connection != nullptr;
  if (ok) {
    GVariant* owned = g_dbus_connection_call_sync(service_->connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", "org.freedesktop.IBus", 4u), nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    ok = owned != nullptr;
    if (owned != nullptr) g_variant_unref(owned);
    static const GDBusInterfaceVTable vtable = {OnCall, nullptr, nullptr, {}};
    ok = ok &&
         g_dbus_connection_register_object(service_->connection, "/org/freedesktop/IBus", service_->node->interfaces[0],
                                           &vtable, service_, nullptr, nullptr) != 0 &&
         g_dbus_connection_register_object(service_->connection, kContextPath, service_->node->interfaces[1], &vtable,
                                           service_, nullptr, nullptr) != 0;
  }
  // A context can be owned by one thread at a time, so it is given up here before Serve takes it.
  // Calls for the registered objects are dispatched on this context, and wait there until the loop
  // runs.
  g_main_context_pop_thread_default(service_->context);
  if (!ok) return;
  // Reached only when the name request was answered and both objects are registered; otherwise the
  // address stays unset and no thread starts.
  address_ = text;
  thread_ = std::thread([this] { Serve(); });
}

void FakeImeBus::Serve() {
  g_main_context_push_thread_default(service_->context);
  g_main_loop_run(service_->loop);
  g_main_context_pop_thread_default(service_->context);
}

FakeImeBus::~FakeImeBus() {
  if (thread_.joinable()) {
    // Quit from the service's own context: a quit asked before its thread has started the loop
    // would be forgotten when the loop starts, and the join would wait for ever.
    GSource* quit = g_idle_source_new();
    g_source_set_callback(
        quit,
        [](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        service_->loop, nullptr);
    g_source_attach(quit, service_->context);
    // The context holds its own reference to the attached source.
    g_source_unref(quit);
    thread_.join();
  }
  if (service_ != nullptr) {
    if (service_->connection != nullptr) {
      g_dbus_connection_close_sync(service_->connection, nullptr, nullptr);
      g_object_unref(service_->connection);
    }
    g_dbus_node_info_unref(service_->node);
    g_main_loop_unref(service_->loop);
    g_main_context_unref(service_->context);
    delete service_;
  }
  // atoi yields 0 for text without a number, and kill with pid 0 would signal the test's own
  // process group.
  if (daemon_pid_ > 0) kill(daemon_pid_, SIGTERM);
}

// Returns a copy made under the lock, so the caller can read it while further calls arrive. It is
// empty if the daemon never started.
std::vector<std::string> FakeImeBus::Calls() {
  if (service_ == nullptr) return {};
  std::lock_guard hold(service_->lock);
  return service_->calls;
}

}  // namespace testsupport
