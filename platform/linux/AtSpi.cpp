// Linux backend: the accessible model on AT-SPI, over D-Bus with libdbus-1
// opened by dlopen (linux/AtSpi.h: BeforeWait, AfterWait, WatchFromThread).
//
// The objects, on the accessibility bus under our own unique name:
//   /org/a11y/atspi/accessible/root   the application (Accessible, Application)
//   /org/a11y/atspi/accessible/w<N>   a shown window, N its serial number
//                                     (Accessible, Component)
//   /org/a11y/atspi/accessible/w<N>_<I>  its control I (Accessible,
//                                     Component, Action for a button)
// A path of a window that is gone (or a control it no longer has) answers
// org.freedesktop.DBus.Error.UnknownObject. The answers are made from the
// model as they are asked for; nothing is cached, so nothing goes stale.
//
// The bridge never blocks: each connection is read and written without
// waiting (dbus_connection_read_write with no timeout) when the window
// layer's wait says its descriptor is ready, each call it makes has a
// deadline, and a connection that fails, stops reading (its queue grows past
// a bound) or misses a deadline is dropped.
#include "platform/linux/AtSpi.h"

#include <dbus/dbus.h>
#include <dlfcn.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Accessibility.h"
#include "platform/internal/TextRaster.h"
#include "platform/internal/Window.h"
#include "platform/posix/SessionBus.h"

namespace tarnis {

namespace AtSpi {

namespace {

// ---- libdbus-1, opened when first needed ------------------------------------

#define TARNIS_DBUS_FUNCTIONS(X)          \
    X(dbus_bus_set_unique_name)           \
    X(dbus_connection_add_filter)         \
    X(dbus_connection_close)              \
    X(dbus_connection_dispatch)           \
    X(dbus_connection_get_dispatch_status) \
    X(dbus_connection_get_is_connected)   \
    X(dbus_connection_get_outgoing_size)  \
    X(dbus_connection_get_unix_fd)        \
    X(dbus_connection_has_messages_to_send) \
    X(dbus_connection_open_private)       \
    X(dbus_connection_read_write)         \
    X(dbus_connection_register_fallback)  \
    X(dbus_connection_send)               \
    X(dbus_connection_send_with_reply)    \
    X(dbus_connection_set_exit_on_disconnect) \
    X(dbus_connection_unref)              \
    X(dbus_error_free)                    \
    X(dbus_error_init)                    \
    X(dbus_message_get_member)            \
    X(dbus_message_get_interface)         \
    X(dbus_message_get_path)              \
    X(dbus_message_get_type)              \
    X(dbus_message_get_no_reply)          \
    X(dbus_message_is_signal)             \
    X(dbus_message_iter_append_basic)     \
    X(dbus_message_iter_close_container)  \
    X(dbus_message_iter_get_arg_type)     \
    X(dbus_message_iter_get_basic)        \
    X(dbus_message_iter_init)             \
    X(dbus_message_iter_init_append)      \
    X(dbus_message_iter_next)             \
    X(dbus_message_iter_open_container)   \
    X(dbus_message_iter_recurse)          \
    X(dbus_message_new_error)             \
    X(dbus_message_new_method_call)       \
    X(dbus_message_new_method_return)     \
    X(dbus_message_new_signal)            \
    X(dbus_message_set_auto_start)        \
    X(dbus_message_set_no_reply)          \
    X(dbus_message_unref)                 \
    X(dbus_pending_call_cancel)           \
    X(dbus_pending_call_set_notify)       \
    X(dbus_pending_call_steal_reply)      \
    X(dbus_pending_call_unref)

// One pointer per entry of the list above, each typed by decltype from the header's declaration,
// so a call through the table is checked by the compiler like a direct one although the program
// does not link against the library. A new libdbus function goes into the list first; the pointer
// and its lookup follow from that.
struct TDBusApi {
#define TARNIS_DBUS_POINTER(name) decltype(&::name) name = nullptr;
    TARNIS_DBUS_FUNCTIONS(TARNIS_DBUS_POINTER)
#undef TARNIS_DBUS_POINTER
};

// The library's functions; null when it cannot be opened.
const TDBusApi* DBus()
{
    // The static makes the attempt happen once: a library that is missing, or lacks a function,
    // gives null on every later call too, and nothing is opened again. The library is not closed
    // after success, because the pointers in the table stay in use for the rest of the process.
    static const TDBusApi* api = []() -> const TDBusApi* {
        void* library = dlopen("libdbus-1.so.3", RTLD_NOW | RTLD_LOCAL);
        if (!library) return nullptr;
        static TDBusApi table;
        bool complete = true;
// One name not found turns `complete` false for good, so the whole table is refused. That is why
// the code below calls through D without testing single pointers.
#define TARNIS_DBUS_LOOKUP(name)                                                  \
    table.name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name));      \
    complete = complete && table.name;
        TARNIS_DBUS_FUNCTIONS(TARNIS_DBUS_LOOKUP)
#undef TARNIS_DBUS_LOOKUP
        return complete ? &table : nullptr;
    }();
    return api;
}

const TDBusApi* D = nullptr;  // set once the library is open

// ---- what the bridge holds ---------------------------------------------------

constexpr const char* kRootPath = "/org/a11y/atspi/accessible/root";
// The path of a reference that names no object: GetChildAtIndex answers it for an index out of
// range, GetAccessibleAtPoint when no control is hit.
constexpr const char* kNullPath = "/org/a11y/atspi/null";
constexpr const char* kObjectPrefix = "/org/a11y/atspi/accessible/";
constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
constexpr const char* kApplication = "org.a11y.atspi.Application";
constexpr const char* kComponent = "org.a11y.atspi.Component";
constexpr const char* kAction = "org.a11y.atspi.Action";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
constexpr int kCallTimeoutMs = 5000;  // a call not answered by then fails
// In bytes, 1048576. Pump compares it with what libdbus still holds unsent, so events for a peer
// that has stopped reading cannot pile up without end.
constexpr long kMaxOutgoing = 1 << 20;  // a bus that reads none of this is dropped
constexpr int kDispatchBudget = 200;   // messages answered in one pass

using TClock = std::chrono::steady_clock;

// TARNIS_ATSPI_TRACE=1: the bridge's stages on stderr.
#define TRACE(...)                                        \
    do {                                                  \
        if (std::getenv("TARNIS_ATSPI_TRACE")) {          \
            std::fprintf(stderr, "atspi: " __VA_ARGS__);  \
            std::fputc('\n', stderr);                     \
        }                                                 \
    } while (0)

// A method call waiting for its answer. It leaves the list in one of three ways: Finished (an
// answer came), Pass (the deadline went by) or DropCalls (its connection is being closed). The
// first two run `done`; DropCalls does not.
struct TCall {
    DBusPendingCall* pending = nullptr;
    DBusConnection* connection = nullptr;
    TClock::time_point deadline;
    std::function<void(DBusMessage*)> done;  // null message: failed, timed out
};

// An object as AT-SPI names it between programs: the bus name of its owner and the path there,
// sent as the structure (so).
struct TRef {
    std::string bus;
    std::string path;
};

// off: Start has not run yet. asking: the session bus is open, the accessibility bus is not
// joined. joining: connected there, with Hello and Embed under way. live: embedded, and events are
// sent. dead: given up for the rest of the process, as nothing leads back from it to off.
enum class TStage { off, asking, joining, live, dead };

// All the bridge's state in one record. The connections, calls and presses belong to the thread
// that runs BeforeWait and AfterWait; the watcher shares only watchFds, watchTimeout and armed,
// under watchLock, besides `wake` and `rearm`, which it reads without the lock.
struct TBridge {
    TStage stage = TStage::off;
    DBusConnection* session = nullptr;
    DBusConnection* a11y = nullptr;
    std::string unique;  // our name on the accessibility bus
    // The parent told for the application object. This default holds until the answer to Embed
    // names the real one, and stays when that answer cannot be read.
    TRef desktop{"org.a11y.atspi.Registry", kRootPath};
    int32_t applicationId = 0;
    // Held by pointer, because libdbus is given the address of each TCall as its callback data:
    // the address has to stay the same while the vector grows or loses other entries.
    std::vector<std::unique_ptr<TCall>> calls;
    // Pairs of window serial and control id rather than pointers, so that a form that goes away
    // before the press is carried out is simply not found again.
    std::vector<std::pair<uint32_t, int32_t>> presses;  // asked for in a pass, done after it
    bool busy = false;  // more is queued than one pass answered
    bool inPass = false;
    // The watcher thread, for a layer that cannot wait on descriptors.
    void (*wake)() = nullptr;
    std::thread watcher;
    std::mutex watchLock;
    std::condition_variable watchArmed;
    std::vector<pollfd> watchFds;
    int watchTimeout = -1;
    bool armed = false;
    int rearm = -1;  // eventfd: the watcher looks at its descriptors again
};

TBridge& B()
{
    // Allocated and not freed: the detached watcher may still be waiting on the lock and condition
    // in it while the process's static objects are destroyed.
    static TBridge* bridge = new TBridge;  // lives as long as the process (its thread may)
    return *bridge;
}

// ---- texts --------------------------------------------------------------------

// D-Bus takes valid UTF-8 only: anything else becomes U+FFFD, and a NUL ends the text.
std::string Valid(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.c_str());
    while (*p) {
        const unsigned char c = *p;
        // The lead byte gives the length of the sequence: 0xC3 shifted right by 5 is 6, so two
        // bytes; 0xE2 shifted by 4 is 14, so three. A continuation byte in lead position, such as
        // 0x82, matches none and gets 0, which marks it bad.
        size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        bool ok = length > 0;
        // Stops at the first byte that is no continuation. The NUL that ends the text is none
        // either, so a sequence cut off at the end of the string is not read past its end.
        for (size_t i = 1; ok && i < length; ++i) ok = (p[i] & 0xC0) == 0x80;
        if (ok && length > 1) {
            // Puts the code point together to refuse what has the right shape but is still not
            // UTF-8. C3 A9 gives 3, then 3 * 64 + 0x29 = 0xE9, at least 0x80, and passes. C0 AF
            // gives 0x2F, below the 0x80 that two bytes must reach, and fails, as do surrogates
            // and codes above 0x10FFFF.
            uint32_t code = c & (0x7F >> length);
            for (size_t i = 1; i < length; ++i) code = (code << 6) | (p[i] & 0x3F);
            const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
            ok = code >= least[length] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
        }
        if (ok) {
            out.append(reinterpret_cast<const char*>(p), length);
            p += length;
        } else {
            // Only one byte is skipped, so reading picks up again at the next one that can start a
            // character: E2 82 41 becomes two U+FFFD and then "A", not one mark that swallows the
            // letter.
            out += "\xEF\xBF\xBD";
            ++p;
        }
    }
    return out;
}

// The name a screen reader gives the program: the title converted from the program's code page,
// else the last part of the executable's path ("/opt/game/run" gives "run"), else a fixed word, so
// the result is not empty.
std::string ApplicationName()
{
    if (Application && !Application->Title().empty()) return Valid(ProgramTextToUtf8(Application->Title()));
    std::string name = WindowLayer().exeName;
    const size_t slash = name.find_last_of('/');
    if (slash != std::string::npos) name = name.substr(slash + 1);
    return Valid(name.empty() ? "tarnis" : name);
}

// "<Alt>p" for the model's "Alt+P".
std::string KeyBinding(const std::string& keys)
{
    // A key text without "Alt+" in front has no form here and gives an empty binding. Only a
    // single capital letter is made small: "Alt+P" becomes "<Alt>p", while "Alt+F4" becomes
    // "<Alt>F4".
    if (keys.rfind("Alt+", 0) != 0) return {};
    std::string key = keys.substr(4);
    if (key.size() == 1 && key[0] >= 'A' && key[0] <= 'Z') key[0] = static_cast<char>(key[0] - 'A' + 'a');
    return Valid("<Alt>" + key);
}

// ---- writing messages ------------------------------------------------------------

struct TWriter {
    DBusMessageIter it;
    explicit TWriter(DBusMessage* m) { D->dbus_message_iter_init_append(m, &it); }
    // Leaves the iterator unset. It is for the inner writer of Open, where libdbus fills it in
    // when the container is opened.
    TWriter() = default;

    void String(const std::string& text)
    {
        // libdbus wants the address of a char pointer for texts, not the characters themselves.
        // The checked copy has to live in a variable until the append is done, as `s` points into
        // it.
        const std::string valid = Valid(text);
        const char* s = valid.c_str();
        D->dbus_message_iter_append_basic(&it, DBUS_TYPE_STRING, &s);
    }
    // Not checked here: the caller passes a valid object path, made of letters, digits, "_" and
    // "/". A control id must therefore not be negative, since "w3_-1" would be no path.
    void Path(const std::string& path)
    {
        const char* s = path.c_str();
        D->dbus_message_iter_append_basic(&it, DBUS_TYPE_OBJECT_PATH, &s);
    }
    void Int(int32_t value) { D->dbus_message_iter_append_basic(&it, DBUS_TYPE_INT32, &value); }
    void UInt(uint32_t value) { D->dbus_message_iter_append_basic(&it, DBUS_TYPE_UINT32, &value); }
    void Short(int16_t value) { D->dbus_message_iter_append_basic(&it, DBUS_TYPE_INT16, &value); }
    void Bool(bool value)
    {
        // D-Bus booleans are read through a pointer to a 32-bit dbus_bool_t. A C++ bool is usually
        // one byte, so its address cannot be passed instead.
        dbus_bool_t b = value ? TRUE : FALSE;
        D->dbus_message_iter_append_basic(&it, DBUS_TYPE_BOOLEAN, &b);
    }
    void Double(double value) { D->dbus_message_iter_append_basic(&it, DBUS_TYPE_DOUBLE, &value); }
    // A container of `type` (with its element's signature for arrays and
    // variants), filled by `fill`.
    void Open(int type, const char* signature, const std::function<void(TWriter&)>& fill)
    {
        TWriter inner;
        D->dbus_message_iter_open_container(&it, type, signature, &inner.it);
        fill(inner);
        D->dbus_message_iter_close_container(&it, &inner.it);
    }
    void Ref(const TRef& ref)
    {
        Open(DBUS_TYPE_STRUCT, nullptr, [&](TWriter& s) {
            s.String(ref.bus);
            s.Path(ref.path);
        });
    }
};

// ---- reading messages --------------------------------------------------------------

struct TReader {
    DBusMessageIter it;
    bool ok = false;
    explicit TReader(DBusMessage* m) { ok = D->dbus_message_iter_init(m, &it) != 0; }
    TReader() = default;
    int Type() const { return ok ? D->dbus_message_iter_get_arg_type(const_cast<DBusMessageIter*>(&it)) : DBUS_TYPE_INVALID; }
    void Next() { ok = ok && D->dbus_message_iter_next(&it) != 0; }
    bool String(std::string& out)
    {
        // Object paths are taken like strings, so a reference (so) is read with two calls of
        // String.
        if (Type() != DBUS_TYPE_STRING && Type() != DBUS_TYPE_OBJECT_PATH) return false;
        const char* s = nullptr;
        D->dbus_message_iter_get_basic(&it, &s);
        out = s ? s : "";
        Next();
        return true;
    }
    bool Int(int32_t& out)
    {
        if (Type() != DBUS_TYPE_INT32) return false;
        D->dbus_message_iter_get_basic(&it, &out);
        Next();
        return true;
    }
    bool UInt(uint32_t& out)
    {
        if (Type() != DBUS_TYPE_UINT32) return false;
        D->dbus_message_iter_get_basic(&it, &out);
        Next();
        return true;
    }
    bool Bool(bool& out)
    {
        if (Type() != DBUS_TYPE_BOOLEAN) return false;
        // Read into the 32-bit type first, for the same reason as in TWriter::Bool: libdbus writes
        // four bytes.
        dbus_bool_t b = FALSE;
        D->dbus_message_iter_get_basic(&it, &b);
        out = b != 0;
        Next();
        return true;
    }
    // Into a container (array, struct, variant, dict entry).
    bool Into(TReader& inner)
    {
        const int type = Type();
        if (type != DBUS_TYPE_ARRAY && type != DBUS_TYPE_STRUCT && type != DBUS_TYPE_VARIANT &&
            type != DBUS_TYPE_DICT_ENTRY)
            return false;
        // The inner iterator is set before the outer one moves on, so both can be used afterwards.
        // The outer one has then passed the whole container, whether or not the inner one is read:
        // loops over dictionary entries rely on this to come to an end. An empty container gives
        // an inner reader whose Type is invalid at once.
        D->dbus_message_iter_recurse(&it, &inner.it);
        inner.ok = true;
        Next();
        return true;
    }
};

// ---- calls with a deadline -----------------------------------------------------------

void Finished(DBusPendingCall* pending, void* data)
{
    // libdbus calls this while a connection is dispatched, when a pending call has its answer.
    // `data` is the TCall's address, used only for comparison until it is found in the list, so a
    // call already taken out is left alone.
    TBridge& b = B();
    const auto found = std::find_if(b.calls.begin(), b.calls.end(),
                                    [&](const std::unique_ptr<TCall>& c) { return c.get() == data; });
    if (found == b.calls.end()) return;
    // Taken out of the list before `done` runs, because `done` may make new calls or drop the
    // connection, and both change the list. The local owner keeps the function alive while it
    // runs.
    std::unique_ptr<TCall> call = std::move(*found);
    b.calls.erase(found);
    DBusMessage* reply = D->dbus_pending_call_steal_reply(pending);
    D->dbus_pending_call_unref(pending);
    // An error reply is turned into null here, so each `done` has a single failure case to deal
    // with and does not mistake the error's text for an answer.
    if (reply && D->dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_ERROR) {
        D->dbus_message_unref(reply);
        reply = nullptr;
    }
    call->done(reply);
    if (reply) D->dbus_message_unref(reply);
}

// Sends `message` (and drops our hold of it); `done` hears the answer (null:
// an error, none in time, or the connection went).
void Call(DBusConnection* connection, DBusMessage* message, std::function<void(DBusMessage*)> done)
{
    if (!message) return;
    DBusPendingCall* pending = nullptr;
    // True also when the connection is already closed, but then no pending call is given; hence
    // the second test. Such a call fails at once through `done`, before Call returns.
    const bool sent = D->dbus_connection_send_with_reply(connection, message, &pending, kCallTimeoutMs) && pending;
    D->dbus_message_unref(message);
    if (!sent) {
        done(nullptr);
        return;
    }
    auto call = std::make_unique<TCall>();
    call->pending = pending;
    call->connection = connection;
    // Kept beside the timeout handed to libdbus, which can only fire through timeout functions set
    // on the connection, and none are set. Pass compares this time with the clock, and Descriptors
    // bounds the wait by it.
    call->deadline = TClock::now() + std::chrono::milliseconds(kCallTimeoutMs);
    call->done = std::move(done);
    TCall* raw = call.get();
    B().calls.push_back(std::move(call));
    D->dbus_pending_call_set_notify(pending, Finished, raw, nullptr);
}

void Send(DBusConnection* connection, DBusMessage* message)
{
    if (!message) return;
    // Marked as wanting no answer, so the receiver sends none that nobody here would read.
    D->dbus_message_set_no_reply(message, TRUE);
    D->dbus_connection_send(connection, message, nullptr);
    D->dbus_message_unref(message);
}

// Every call on `connection` is given up.
void DropCalls(DBusConnection* connection)
{
    TBridge& b = B();
    // Moved to a list of their own first, so that the bridge's list no longer names these calls
    // when they are cancelled. Their `done` functions do not run: several of them call Drop, which
    // is often what led here.
    std::vector<std::unique_ptr<TCall>> dropped;
    for (auto it = b.calls.begin(); it != b.calls.end();) {
        if ((*it)->connection == connection) {
            dropped.push_back(std::move(*it));
            it = b.calls.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& call : dropped) {
        D->dbus_pending_call_cancel(call->pending);
        D->dbus_pending_call_unref(call->pending);
    }
}

void Close(DBusConnection*& connection)
{
    // The calls go first, while the connection they wait on still exists. A private connection has
    // to be closed before its last reference is given up. The caller's pointer is set to null,
    // which is how the rest of the bridge knows that the connection is gone; a null connection is
    // accepted and left as it is.
    if (!connection) return;
    DropCalls(connection);
    D->dbus_connection_close(connection);
    D->dbus_connection_unref(connection);
    connection = nullptr;
}

DBusConnection* Open(const std::string& address)
{
    // A failure shows only as a null connection; the error's text is freed unread.
    DBusError error;
    D->dbus_error_init(&error);
    DBusConnection* connection = D->dbus_connection_open_private(address.c_str(), &error);
    D->dbus_error_free(&error);
    // A private connection, so closing it disturbs no other user of libdbus in the process.
    // libdbus can end the process when a bus goes away; turned off here, a lost bus costs only the
    // bridge.
    if (connection) D->dbus_connection_set_exit_on_disconnect(connection, FALSE);
    return connection;
}

// The bus's Hello, answered with our unique name.
void Hello(DBusConnection* connection, std::function<void(bool)> done)
{
    // Sent as an ordinary call, because libdbus's own dbus_bus_register waits for the answer. The
    // bus expects Hello before anything else on a new connection, so it has to be queued ahead of
    // other messages.
    DBusMessage* hello = D->dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                         "org.freedesktop.DBus", "Hello");
    Call(connection, hello, [connection, done](DBusMessage* reply) {
        std::string name;
        if (reply) {
            TReader r(reply);
            // dbus_bus_register would have recorded the name; with Hello sent by hand, the
            // connection has to be told.
            if (r.String(name)) D->dbus_bus_set_unique_name(connection, name.c_str());
        }
        // Stored before `done` runs, since Embed builds its reference to the root from it. The
        // name on the session bus is not kept.
        if (connection == B().a11y) B().unique = name;
        TRACE("hello %s", name.c_str());
        done(!name.empty());
    });
}

// ---- the objects ------------------------------------------------------------------------

struct TObject {
    enum { root, window, control } kind = root;
    TForm* form = nullptr;
    uint32_t serial = 0;
    TAccessibleNode node;
};

std::string WindowPath(uint32_t serial) { return kObjectPrefix + ("w" + std::to_string(serial)); }
std::string ControlPath(uint32_t serial, int32_t id)
{
    return WindowPath(serial) + "_" + std::to_string(id);
}

TRef Own(const std::string& path) { return TRef{B().unique, path}; }
TRef Null() { return TRef{B().unique, kNullPath}; }

// The windows the application shows, in their order.
std::vector<TForm*> ShownWindows()
{
    // Keeps the model's order. ChildrenOf and IndexInParent both go by this list, so that the
    // index told for a window is the one under which GetChildAtIndex finds it.
    std::vector<TForm*> shown;
    for (TForm* form : Accessible::Windows())
        if (form->Visible()) shown.push_back(form);
    return shown;
}

// The object a path names now; false when it names nothing (or what is gone).
bool Resolve(const char* path, TObject& object)
{
    if (!path) return false;
    const std::string p = path;
    if (p == kRootPath) {
        object.kind = TObject::root;
        return true;
    }
    const std::string prefix = std::string(kObjectPrefix) + "w";
    if (p.rfind(prefix, 0) != 0) return false;
    const char* digits = p.c_str() + prefix.size();
    char* end = nullptr;
    // For ".../w7_3" this reads 7 and leaves `end` at "_"; for ".../w7" it stands at the end of
    // the text. Serial 0 is refused, and so is one beyond 32 bits, which the cast below would
    // otherwise turn into some other window's serial.
    const unsigned long serial = std::strtoul(digits, &end, 10);
    if (end == digits || serial == 0 || serial > UINT32_MAX) return false;
    TForm* form = Accessible::FormOfSerial(static_cast<uint32_t>(serial));
    if (!form) return false;
    object.form = form;
    object.serial = static_cast<uint32_t>(serial);
    if (*end == '\0') {
        object.kind = TObject::window;
        object.node = Accessible::WindowNode(*form);
        return true;
    }
    // The window's number may be followed by "_" and an id, and nothing else. The id has to reach
    // the end of the path, so "w7_3x" names nothing, and one that Child does not find makes the
    // whole path unknown.
    if (*end != '_') return false;
    const char* idDigits = end + 1;
    char* idEnd = nullptr;
    const long id = std::strtol(idDigits, &idEnd, 10);
    if (idEnd == idDigits || *idEnd != '\0' || id < 0 || id > INT32_MAX) return false;
    object.kind = TObject::control;
    return Accessible::Child(*form, static_cast<int32_t>(id), object.node);
}

// The numbers are AT-SPI's role codes. RoleName turns the same codes into words, so a role added
// here needs its case there; without one it would be called a push button.
uint32_t Role(const TObject& o)
{
    if (o.kind == TObject::root) return 75;  // application
    switch (o.node.role) {
    case arFrame: return 23;
    case arAlert: return 2;
    case arLabel: return 29;
    case arPushButton: return 43;
    }
    return 43;
}

const char* RoleName(uint32_t role)
{
    switch (role) {
    case 75: return "application";
    case 23: return "frame";
    case 2: return "alert";
    case 29: return "label";
    default: return "push button";
    }
}

std::string NameOf(const TObject& o) { return o.kind == TObject::root ? ApplicationName() : o.node.name; }

// References to the direct children only, made afresh for each question. A control has none, so
// its list is empty.
std::vector<TRef> ChildrenOf(const TObject& o)
{
    std::vector<TRef> refs;
    if (o.kind == TObject::root) {
        for (TForm* form : ShownWindows()) refs.push_back(Own(WindowPath(Accessible::SerialOf(*form))));
    } else if (o.kind == TObject::window) {
        for (const TAccessibleNode& child : Accessible::Children(*o.form))
            refs.push_back(Own(ControlPath(o.serial, child.id)));
    }
    return refs;
}

TRef ParentOf(const TObject& o)
{
    // The application hangs below the object the registry named, which belongs to another program;
    // the other parents are our own objects.
    if (o.kind == TObject::root) return B().desktop;
    if (o.kind == TObject::window) return Own(kRootPath);
    return Own(WindowPath(o.serial));
}

// -1 means no place among the siblings: the root, a window that is not shown just now, or a
// control that has left its window.
int32_t IndexInParent(const TObject& o)
{
    if (o.kind == TObject::root) return -1;
    if (o.kind == TObject::window) {
        const std::vector<TForm*> shown = ShownWindows();
        const auto at = std::find(shown.begin(), shown.end(), o.form);
        return at == shown.end() ? -1 : static_cast<int32_t>(at - shown.begin());
    }
    const std::vector<TAccessibleNode> children = Accessible::Children(*o.form);
    for (size_t i = 0; i < children.size(); ++i)
        if (children[i].id == o.node.id) return static_cast<int32_t>(i);
    return -1;
}

// The state set: two words of AT-SPI's state bits.
void States(const TObject& o, uint32_t words[2])
{
    words[0] = words[1] = 0;
    // Bit 24 goes to word 0 as 1 << 24; a bit from 32 up would go to word 1. All the bits set
    // below are under 32, so the second word is sent as 0, but clients expect both.
    auto set = [&](int bit) { words[bit / 32] |= 1u << (bit % 32); };
    if (o.kind == TObject::root) return;
    const uint32_t s = o.node.state;
    set(8);   // enabled
    set(24);  // sensitive
    if (s & asShowing) {
        set(25);  // showing
        set(30);  // visible
    }
    if (o.kind == TObject::window) {
        if (s & asActive) set(1);                 // active
        if (o.node.role == arAlert) set(16);      // modal
        return;
    }
    if (s & asFocusable) set(11);
    if (s & asFocused) set(12);
    if (s & asHot) set(2);       // armed: under the mouse
    if (s & asPressed) set(20);  // pressed
}

std::vector<const char*> InterfacesOf(const TObject& o)
{
    // Has to agree with the dispatch in Answer. A control without an action is not listed as
    // having Action, though a question to that interface is still answered, with no actions.
    if (o.kind == TObject::root) return {kAccessible, kApplication};
    if (o.kind == TObject::control && !o.node.action.empty()) return {kAccessible, kComponent, kAction};
    return {kAccessible, kComponent};
}

// The rectangle in the coordinates asked for: 0 the screen, 1 the window,
// 2 the parent.
TRect Extents(const TObject& o, uint32_t coords)
{
    if (o.kind == TObject::root) return TRect{};
    // A window's parent is the application, which has no place of its own, so "relative to the
    // parent" means the screen for it. A control's parent is its window, so for a control 1 and 2
    // give the same client rectangle.
    if (coords == 0 || (coords == 2 && o.kind == TObject::window)) return o.node.screen;
    return o.node.client;
}

// ---- answering --------------------------------------------------------------------------

void Reply(DBusConnection* c, DBusMessage* call, const std::function<void(TWriter&)>& fill)
{
    // A caller that wants no answer gets none, and then `fill` does not run. Anything that has to
    // happen in any case therefore belongs outside `fill`, as DoAction and Set do it.
    if (D->dbus_message_get_no_reply(call)) return;
    DBusMessage* reply = D->dbus_message_new_method_return(call);
    if (!reply) return;
    TWriter w(reply);
    fill(w);
    D->dbus_connection_send(c, reply, nullptr);
    D->dbus_message_unref(reply);
}

void Error(DBusConnection* c, DBusMessage* call, const char* name, const char* text)
{
    if (D->dbus_message_get_no_reply(call)) return;
    DBusMessage* reply = D->dbus_message_new_error(call, name, text);
    if (!reply) return;
    D->dbus_connection_send(c, reply, nullptr);
    D->dbus_message_unref(reply);
}

// One property of an object into a variant; false when it has none such.
bool Property(const TObject& o, const std::string& iface, const std::string& name, TWriter& w)
{
    // The signature has to match exactly what `fill` writes. Returning true from here lets each
    // line below write the variant and report it as found in one statement.
    auto variant = [&](const char* signature, const std::function<void(TWriter&)>& fill) {
        w.Open(DBUS_TYPE_VARIANT, signature, fill);
        return true;
    };
    // D-Bus lets a caller leave the interface of a property empty. Each group below then takes
    // part, and the first one with a property of that name answers.
    if (iface == kAccessible || iface.empty()) {
        if (name == "Name") return variant("s", [&](TWriter& v) { v.String(NameOf(o)); });
        if (name == "Description" || name == "HelpText" || name == "AccessibleId")
            return variant("s", [&](TWriter& v) { v.String(""); });
        if (name == "Locale") return variant("s", [&](TWriter& v) { v.String(""); });
        if (name == "Parent") return variant("(so)", [&](TWriter& v) { v.Ref(ParentOf(o)); });
        if (name == "ChildCount")
            return variant("i", [&](TWriter& v) { v.Int(static_cast<int32_t>(ChildrenOf(o).size())); });
    }
    if ((iface == kApplication || iface.empty()) && o.kind == TObject::root) {
        if (name == "ToolkitName") return variant("s", [&](TWriter& v) { v.String("tarnis"); });
        if (name == "Version") return variant("s", [&](TWriter& v) { v.String("1.0"); });
        if (name == "AtspiVersion") return variant("s", [&](TWriter& v) { v.String("2.1"); });
        if (name == "Id") return variant("i", [&](TWriter& v) { v.Int(B().applicationId); });
    }
    if ((iface == kAction || iface.empty()) && o.kind == TObject::control && name == "NActions")
        return variant("i", [&](TWriter& v) { v.Int(o.node.action.empty() ? 0 : 1); });
    return false;
}

// What GetAll goes through, in this order. Being listed does not mean that each object has the
// property: Property decides that for each object, so the root gets no NActions.
const char* const kPropertyNames[][2] = {
    {kAccessible, "Name"},       {kAccessible, "Description"}, {kAccessible, "Parent"},
    {kAccessible, "ChildCount"}, {kAccessible, "Locale"},      {kAccessible, "AccessibleId"},
    {kApplication, "ToolkitName"}, {kApplication, "Version"},  {kApplication, "AtspiVersion"},
    {kApplication, "Id"},        {kAction, "NActions"},
};

void AnswerProperties(DBusConnection* c, DBusMessage* m, const TObject& o, const std::string& member)
{
    TReader r(m);
    std::string iface, name;
    r.String(iface);
    if (member == "Get") {
        r.String(name);
        bool found = false;
        // Asked first into a scratch message: an unknown property is an error, not an empty answer.
        DBusMessage* scratch = D->dbus_message_new_method_return(m);
        if (scratch) {
            TWriter probe(scratch);
            found = Property(o, iface, name, probe);
            D->dbus_message_unref(scratch);
        }
        if (!found) {
            Error(c, m, "org.freedesktop.DBus.Error.UnknownProperty", "no such property");
            return;
        }
        // Property runs a second time, now into the real reply: the first run went into a message
        // that was thrown away, and nothing written can be carried over from it.
        Reply(c, m, [&](TWriter& w) { Property(o, iface, name, w); });
    } else if (member == "GetAll") {
        Reply(c, m, [&](TWriter& w) {
            w.Open(DBUS_TYPE_ARRAY, "{sv}", [&](TWriter& a) {
                for (const auto& entry : kPropertyNames) {
                    if (iface != entry[0]) continue;
                    // Tried in a scratch message first, because an entry once opened in the array
                    // cannot be taken back. For a window asked about Application each try fails,
                    // and the answer is an empty dictionary.
                    DBusMessage* scratch = D->dbus_message_new_method_return(m);
                    bool has = false;
                    if (scratch) {
                        TWriter probe(scratch);
                        has = Property(o, iface, entry[1], probe);
                        D->dbus_message_unref(scratch);
                    }
                    if (!has) continue;
                    a.Open(DBUS_TYPE_DICT_ENTRY, nullptr, [&](TWriter& e) {
                        e.String(entry[1]);
                        Property(o, iface, entry[1], e);
                    });
                }
            });
        });
    } else if (member == "Set") {
        r.String(name);
        TReader v;
        int32_t id = 0;
        // The one property that can be written: the registry gives the application its id this
        // way, and reads it back through Get. The value comes inside a variant and has to be a
        // 32-bit integer; any other property, object or type is answered as read-only.
        if (o.kind == TObject::root && iface == kApplication && name == "Id" && r.Into(v) && v.Int(id)) {
            B().applicationId = id;
            Reply(c, m, [](TWriter&) {});
        } else {
            Error(c, m, "org.freedesktop.DBus.Error.PropertyReadOnly", "read-only");
        }
    } else {
        Error(c, m, "org.freedesktop.DBus.Error.UnknownMethod", "unknown method");
    }
}

void AnswerAccessible(DBusConnection* c, DBusMessage* m, const TObject& o, const std::string& member)
{
    if (member == "GetRole") {
        Reply(c, m, [&](TWriter& w) { w.UInt(Role(o)); });
    } else if (member == "GetRoleName" || member == "GetLocalizedRoleName") {
        Reply(c, m, [&](TWriter& w) { w.String(RoleName(Role(o))); });
    } else if (member == "GetState") {
        uint32_t words[2];
        States(o, words);
        Reply(c, m, [&](TWriter& w) {
            w.Open(DBUS_TYPE_ARRAY, "u", [&](TWriter& a) {
                a.UInt(words[0]);
                a.UInt(words[1]);
            });
        });
    } else if (member == "GetChildAtIndex") {
        TReader r(m);
        // Stays -1 when the argument is missing or of another type, which the range test below
        // turns into the null reference rather than an error.
        int32_t index = -1;
        r.Int(index);
        const std::vector<TRef> children = ChildrenOf(o);
        const TRef ref = index >= 0 && static_cast<size_t>(index) < children.size() ? children[static_cast<size_t>(index)]
                                                                                    : Null();
        Reply(c, m, [&](TWriter& w) { w.Ref(ref); });
    } else if (member == "GetChildren") {
        const std::vector<TRef> children = ChildrenOf(o);
        Reply(c, m, [&](TWriter& w) {
            w.Open(DBUS_TYPE_ARRAY, "(so)", [&](TWriter& a) {
                for (const TRef& ref : children) a.Ref(ref);
            });
        });
    } else if (member == "GetIndexInParent") {
        Reply(c, m, [&](TWriter& w) { w.Int(IndexInParent(o)); });
    } else if (member == "GetRelationSet") {
        Reply(c, m, [](TWriter& w) { w.Open(DBUS_TYPE_ARRAY, "(ua(so))", [](TWriter&) {}); });
    } else if (member == "GetAttributes") {
        Reply(c, m, [&](TWriter& w) {
            w.Open(DBUS_TYPE_ARRAY, "{ss}", [&](TWriter& a) {
                a.Open(DBUS_TYPE_DICT_ENTRY, nullptr, [](TWriter& e) {
                    e.String("toolkit");
                    e.String("tarnis");
                });
            });
        });
    } else if (member == "GetApplication") {
        Reply(c, m, [](TWriter& w) { w.Ref(Own(kRootPath)); });
    } else if (member == "GetInterfaces") {
        Reply(c, m, [&](TWriter& w) {
            w.Open(DBUS_TYPE_ARRAY, "s", [&](TWriter& a) {
                for (const char* name : InterfacesOf(o)) a.String(name);
            });
        });
    } else {
        Error(c, m, "org.freedesktop.DBus.Error.UnknownMethod", "unknown method");
    }
}

// Registering a listener is accepted without keeping anything: Event sends to the bus whenever the
// bridge is live, whoever listens.
void AnswerApplication(DBusConnection* c, DBusMessage* m, const std::string& member)
{
    if (member == "GetLocale" || member == "GetApplicationBusAddress")
        Reply(c, m, [](TWriter& w) { w.String(""); });
    else if (member == "RegisterEventListener" || member == "DeregisterEventListener")
        Reply(c, m, [](TWriter&) {});
    else
        Error(c, m, "org.freedesktop.DBus.Error.UnknownMethod", "unknown method");
}

void AnswerComponent(DBusConnection* c, DBusMessage* m, const TObject& o, const std::string& member)
{
    TReader r(m);
    if (member == "GetExtents") {
        uint32_t coords = 0;
        r.UInt(coords);
        const TRect e = Extents(o, coords);
        Reply(c, m, [&](TWriter& w) {
            // GetExtents answers one structure of four numbers, while GetPosition and GetSize
            // answer two separate ones. Clients check these signatures, so the forms cannot be
            // swapped. Right and Bottom lie just past the rectangle, which makes the plain
            // difference the size.
            w.Open(DBUS_TYPE_STRUCT, nullptr, [&](TWriter& s) {
                s.Int(e.Left);
                s.Int(e.Top);
                s.Int(e.Right - e.Left);
                s.Int(e.Bottom - e.Top);
            });
        });
    } else if (member == "GetPosition") {
        uint32_t coords = 0;
        r.UInt(coords);
        const TRect e = Extents(o, coords);
        Reply(c, m, [&](TWriter& w) {
            w.Int(e.Left);
            w.Int(e.Top);
        });
    } else if (member == "GetSize") {
        const TRect e = Extents(o, 0);
        Reply(c, m, [&](TWriter& w) {
            w.Int(e.Right - e.Left);
            w.Int(e.Bottom - e.Top);
        });
    } else if (member == "Contains" || member == "GetAccessibleAtPoint") {
        int32_t x = 0, y = 0;
        uint32_t coords = 0;
        r.Int(x);
        r.Int(y);
        r.UInt(coords);
        const TRect e = Extents(o, coords);
        // The left and top edges belong to the rectangle, the right and bottom ones do not: with
        // Left 10 and Right 20, x = 10 to 19 is inside. Two controls that share an edge thus do
        // not both claim the same point.
        const bool inside = x >= e.Left && y >= e.Top && x < e.Right && y < e.Bottom;
        if (member == "Contains") {
            Reply(c, m, [&](TWriter& w) { w.Bool(inside); });
            return;
        }
        TRef hit = Null();
        if (inside && o.kind == TObject::window) {
            // The first control there, as the mouse finds it.
            for (const TAccessibleNode& child : Accessible::Children(*o.form)) {
                const TRect ce = coords == 0 ? child.screen : child.client;
                if (x >= ce.Left && y >= ce.Top && x < ce.Right && y < ce.Bottom) {
                    hit = Own(ControlPath(o.serial, child.id));
                    break;
                }
            }
        }
        Reply(c, m, [&](TWriter& w) { w.Ref(hit); });
    } else if (member == "GetLayer") {
        Reply(c, m, [&](TWriter& w) { w.UInt(o.kind == TObject::window ? 7 : 3); });
    } else if (member == "GetMDIZOrder") {
        Reply(c, m, [](TWriter& w) { w.Short(0); });
    } else if (member == "GetAlpha") {
        Reply(c, m, [](TWriter& w) { w.Double(1.0); });
    } else if (member == "GrabFocus" || member == "SetExtents" || member == "SetPosition" || member == "SetSize" ||
               member == "ScrollTo" || member == "ScrollToPoint") {
        // Not supported, and said so with false, which a client can tell from a failed call.
        // Nothing is moved or focused.
        Reply(c, m, [](TWriter& w) { w.Bool(false); });
    } else {
        Error(c, m, "org.freedesktop.DBus.Error.UnknownMethod", "unknown method");
    }
}

void AnswerAction(DBusConnection* c, DBusMessage* m, const TObject& o, const std::string& member)
{
    TReader r(m);
    int32_t index = -1;
    // There is at most one action, with index 0. GetActions takes no index and is therefore
    // answered before the index is read.
    const bool has = !o.node.action.empty();
    if (member == "GetActions") {
        Reply(c, m, [&](TWriter& w) {
            w.Open(DBUS_TYPE_ARRAY, "(sss)", [&](TWriter& a) {
                if (!has) return;
                a.Open(DBUS_TYPE_STRUCT, nullptr, [&](TWriter& s) {
                    s.String("click");
                    s.String("");
                    s.String(KeyBinding(o.node.keyBinding));
                });
            });
        });
        return;
    }
    r.Int(index);
    // A missing index stays at -1 and so is not valid. The name and key binding are then answered
    // as empty texts, and DoAction as false.
    const bool valid = has && index == 0;
    if (member == "GetName" || member == "GetLocalizedName") {
        Reply(c, m, [&](TWriter& w) { w.String(valid ? "click" : ""); });
    } else if (member == "GetDescription") {
        Reply(c, m, [](TWriter& w) { w.String(""); });
    } else if (member == "GetKeyBinding") {
        Reply(c, m, [&](TWriter& w) { w.String(valid ? KeyBinding(o.node.keyBinding) : ""); });
    } else if (member == "DoAction") {
        // Answered at once; the click comes after this pass, as a click from
        // the queue would (it may start a program, or end this one).
        const bool allowed = valid && Accessible::PressAllowed(*o.form, o.node.id);
        Reply(c, m, [&](TWriter& w) { w.Bool(allowed); });
        // Outside the reply, so a caller that asked for no answer still gets its click. Pass
        // carries the list out, and Descriptors makes the wait return at once while it is not
        // empty.
        if (allowed) B().presses.emplace_back(o.serial, o.node.id);
    } else {
        Error(c, m, "org.freedesktop.DBus.Error.UnknownMethod", "unknown method");
    }
}

DBusHandlerResult Answer(DBusConnection* c, DBusMessage* m, void*)
{
    // Replies and signals are left to libdbus. Every method call, by contrast, is reported as
    // handled below, errors included, so that libdbus does not send a second answer of its own.
    if (D->dbus_message_get_type(m) != DBUS_MESSAGE_TYPE_METHOD_CALL) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    const char* path = D->dbus_message_get_path(m);
    const char* ifaceText = D->dbus_message_get_interface(m);
    const char* memberText = D->dbus_message_get_member(m);
    const std::string iface = ifaceText ? ifaceText : "";
    const std::string member = memberText ? memberText : "";
    if (path && std::strcmp(path, "/org/a11y/atspi/cache") == 0) {
        // No cache: clients ask each object.
        if (member == "GetItems")
            Reply(c, m, [](TWriter& w) { w.Open(DBUS_TYPE_ARRAY, "((so)(so)(so)iiassusau)", [](TWriter&) {}); });
        else
            Error(c, m, "org.freedesktop.DBus.Error.UnknownMethod", "unknown method");
        return DBUS_HANDLER_RESULT_HANDLED;
    }
    // Resolved once for each message, so all the parts of one answer describe the same moment.
    TObject o;
    if (!Resolve(path, o)) {
        Error(c, m, "org.freedesktop.DBus.Error.UnknownObject", "gone");
        return DBUS_HANDLER_RESULT_HANDLED;
    }
    if (iface == kProperties)
        AnswerProperties(c, m, o, member);
    else if (iface == kAccessible)
        AnswerAccessible(c, m, o, member);
    else if (iface == kApplication && o.kind == TObject::root)
        AnswerApplication(c, m, member);
    else if (iface == kComponent && o.kind != TObject::root)
        AnswerComponent(c, m, o, member);
    else if (iface == kAction && o.kind == TObject::control)
        AnswerAction(c, m, o, member);
    else if (iface == "org.freedesktop.DBus.Introspectable" && member == "Introspect")
        Reply(c, m, [](TWriter& w) { w.String("<node/>"); });
    else
        Error(c, m, "org.freedesktop.DBus.Error.UnknownMethod", "unknown method");
    return DBUS_HANDLER_RESULT_HANDLED;
}

// ---- events ------------------------------------------------------------------------------

void Event(const std::string& path, const char* iface, const char* member, const std::string& detail, int32_t detail1,
           const std::function<void(TWriter&)>& anyData)
{
    TBridge& b = B();
    // Before the registry has taken us in, or after the bus is left, events are dropped and not
    // kept for later. A client that comes then reads the state by asking.
    if (b.stage != TStage::live || !b.a11y) return;
    DBusMessage* signal = D->dbus_message_new_signal(path.c_str(), iface, member);
    if (!signal) return;
    TWriter w(signal);
    // The fixed layout of an AT-SPI event: a text, two numbers, one variant and a dictionary of
    // properties. `anyData` has to write exactly one variant, or the signature is wrong and
    // clients ignore the signal.
    w.String(detail);
    w.Int(detail1);
    w.Int(0);
    anyData(w);
    w.Open(DBUS_TYPE_ARRAY, "{sv}", [](TWriter&) {});
    D->dbus_connection_send(b.a11y, signal, nullptr);
    D->dbus_message_unref(signal);
}

void ObjectEvent(const std::string& path, const char* member, const std::string& detail, int32_t detail1)
{
    Event(path, "org.a11y.atspi.Event.Object", member, detail, detail1,
          [](TWriter& w) { w.Open(DBUS_TYPE_VARIANT, "i", [](TWriter& v) { v.Int(0); }); });
}

void StateEvent(const std::string& path, const char* state, bool on)
{
    ObjectEvent(path, "StateChanged", state, on ? 1 : 0);
}

void ChildEvent(const std::string& parent, bool added, int32_t index, const TRef& child)
{
    Event(parent, "org.a11y.atspi.Event.Object", "ChildrenChanged", added ? "add" : "remove", index,
          [&](TWriter& w) { w.Open(DBUS_TYPE_VARIANT, "(so)", [&](TWriter& v) { v.Ref(child); }); });
}

void WindowEvent(TForm& form, const char* member)
{
    const std::string name = Accessible::WindowNode(form).name;
    Event(WindowPath(Accessible::SerialOf(form)), "org.a11y.atspi.Event.Window", member, "", 0,
          [&](TWriter& w) { w.Open(DBUS_TYPE_VARIANT, "s", [&](TWriter& v) { v.String(name); }); });
}

class TListener final : public TAccessibleListener {
public:
    // A negative id stands for no control and sends nothing; it could not be made into a path
    // either. The control that loses the focus is told first, so that a listener does not see two
    // focused at a time.
    void FocusMoved(TForm& form, int32_t from, int32_t to) override
    {
        if (!form.Visible()) return;
        const uint32_t serial = Accessible::SerialOf(form);
        if (from >= 0) StateEvent(ControlPath(serial, from), "focused", false);
        if (to >= 0) StateEvent(ControlPath(serial, to), "focused", true);
    }
    // `flag` is one of two: asPressed is told as "pressed", and whatever else arrives as "armed",
    // the same state States gives for asHot.
    void StateChanged(TForm& form, int32_t id, uint32_t flag, bool on) override
    {
        if (!form.Visible()) return;
        StateEvent(ControlPath(Accessible::SerialOf(form), id), flag == asPressed ? "pressed" : "armed", on);
    }
    void WindowShown(TForm& form, bool shown) override
    {
        const uint32_t serial = Accessible::SerialOf(form);
        const TRef window = Own(WindowPath(serial));
        if (shown) {
            // The index of a window just shown is its place in the list of shown windows, or 0
            // when it is not in that list. One that is hidden has no place any more, so 0 is sent
            // for it.
            const std::vector<TForm*> windows = ShownWindows();
            const auto at = std::find(windows.begin(), windows.end(), &form);
            ChildEvent(kRootPath, true, at == windows.end() ? 0 : static_cast<int32_t>(at - windows.begin()), window);
        } else {
            ChildEvent(kRootPath, false, 0, window);
        }
        StateEvent(window.path, "showing", shown);
        StateEvent(window.path, "visible", shown);
    }
    void WindowActivated(TForm& form, bool active) override
    {
        // Only becoming active needs a visible window. Ceasing to be active is told for a hidden
        // one too, so that clients do not go on taking it for the active window.
        if (!form.Visible() && active) return;
        WindowEvent(form, active ? "Activate" : "Deactivate");
        StateEvent(WindowPath(Accessible::SerialOf(form)), "active", active);
        // The focus where it is, heard again in the window come back.
        if (!active) return;
        for (const TAccessibleNode& child : Accessible::Children(form))
            if (child.state & asFocused)
                StateEvent(ControlPath(Accessible::SerialOf(form), child.id), "focused", true);
    }
    void ChildrenChanged(TForm& form) override
    {
        if (!form.Visible()) return;
        // The clients ask the window again.
        ChildEvent(WindowPath(Accessible::SerialOf(form)), false, 0, Null());
    }
    // The path is built from the serial handed over, not by asking SerialOf for a form that is on
    // its way out. Only a window still visible is also taken from the root's children; the defunct
    // state is sent either way.
    void WindowGone(TForm& form, uint32_t serial) override
    {
        const std::string path = WindowPath(serial);
        if (form.Visible()) ChildEvent(kRootPath, false, 0, Own(path));
        StateEvent(path, "defunct", true);
    }
};

// Static, as the model is handed its address when the bridge goes live and may use it until Drop
// takes it away.
TListener listener;

// ---- the stages -----------------------------------------------------------------------

void Drop(TStage next);

void Embed()
{
    TBridge& b = B();
    DBusMessage* embed = D->dbus_message_new_method_call("org.a11y.atspi.Registry", kRootPath,
                                                         "org.a11y.atspi.Socket", "Embed");
    // Back to asking means that the accessibility bus is left while the session bus stays open.
    // Nothing tries again by itself: the next attempt comes when IsEnabled is reported true again.
    if (!embed) return Drop(TStage::asking);
    {
        TWriter w(embed);
        w.Ref(Own(kRootPath));
    }
    // The registry starts by activation on the accessibility bus where it is not running yet.
    Call(b.a11y, embed, [](DBusMessage* reply) {
        TBridge& bridge = B();
        TRACE("embedded %p", static_cast<void*>(reply));
        if (!reply) return Drop(TStage::asking);
        TReader r(reply), ref;
        std::string bus, path;
        if (r.Into(ref) && ref.String(bus) && ref.String(path) && !bus.empty()) bridge.desktop = TRef{bus, path};
        bridge.stage = TStage::live;
        SetAccessibleListener(&listener);
        // A window already active is told, so that a screen reader starting
        // with us knows where the player is.
        for (TForm* form : ShownWindows())
            if (form->Window() && WindowLayer().active == form->Window()) listener.WindowActivated(*form, true);
    });
}

void Join(const std::string& address)
{
    TBridge& b = B();
    // Two questions for the address can be under way at once, one from the first Get and one from
    // a PropertiesChanged signal. The first answer joins; the second finds `a11y` set and stops
    // here, so no second connection is opened over the first.
    if (b.stage != TStage::asking || b.a11y) return;
    b.a11y = Open(address);
    if (!b.a11y) return;
    static const DBusObjectPathVTable table = {nullptr, Answer, nullptr, nullptr, nullptr, nullptr};
    DBusError error;
    D->dbus_error_init(&error);
    // A fallback receives the calls for each path below this one, so windows and controls need no
    // registration as they come and go; Resolve decides what exists. It is in place before Hello,
    // so no call arrives without a handler.
    const bool registered = D->dbus_connection_register_fallback(b.a11y, "/org/a11y/atspi", &table, nullptr);
    D->dbus_error_free(&error);
    if (!registered) return Drop(TStage::asking);
    b.stage = TStage::joining;
    Hello(b.a11y, [](bool ok) {
        if (!ok) return Drop(TStage::asking);
        Embed();
    });
}

// The accessibility bus's address from the session bus, and on to it.
void AskAddress()
{
    TBridge& b = B();
    if (b.stage != TStage::asking || b.a11y || !b.session) return;
    DBusMessage* ask = D->dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress");
    if (!ask) return;
    // With auto-start off, the bus answers an error when the service is not running, instead of
    // starting it. The address then stays empty and the stage stays asking.
    D->dbus_message_set_auto_start(ask, FALSE);
    Call(b.session, ask, [](DBusMessage* reply) {
        std::string address;
        if (reply) {
            TReader r(reply);
            r.String(address);
        }
        TRACE("address %s", address.c_str());
        if (!address.empty()) Join(address);
    });
}

void EnabledIs(bool enabled)
{
    TBridge& b = B();
    if (enabled) {
        AskAddress();
    } else if (b.a11y) {
        // The screen readers are off: the bridge leaves the bus until they come back.
        Drop(TStage::asking);
    }
}

// PropertiesChanged of org.a11y.Status on the session bus.
DBusHandlerResult SessionSignal(DBusConnection*, DBusMessage* m, void*)
{
    if (!D->dbus_message_is_signal(m, kProperties, "PropertiesChanged")) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    const char* path = D->dbus_message_get_path(m);
    if (!path || std::strcmp(path, "/org/a11y/bus") != 0) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    // Arguments in order: the interface, then the dictionary of changed properties. The match rule
    // already asks for these, but a filter sees each message on the connection, replies included,
    // so path and interface are tested again.
    TReader r(m), changed;
    std::string iface;
    if (!r.String(iface) || iface != "org.a11y.Status" || !r.Into(changed)) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    while (changed.Type() == DBUS_TYPE_DICT_ENTRY) {
        TReader entry, value;
        std::string name;
        bool enabled = false;
        // Into(entry) is the first condition, so `changed` moves to the next entry even when the
        // name is another one; that is what ends the loop.
        if (changed.Into(entry) && entry.String(name) && name == "IsEnabled" && entry.Into(value) && value.Bool(enabled))
            EnabledIs(enabled);
    }
    // Not claimed even after acting on it, so libdbus goes on with the message as usual.
    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
}

void Drop(TStage next)
{
    TBridge& b = B();
    if (b.a11y) {
        // Taken away before the connection is closed, so the model does not report to a bridge
        // that is leaving. The name is cleared because the next connection gets another one, and
        // the presses because the clients that asked for them are gone.
        SetAccessibleListener(nullptr);
        Close(b.a11y);
        b.unique.clear();
        b.presses.clear();
    }
    // Only the dead stage gives up the session bus. In asking it stays open, as the news that
    // screen readers are back arrives there.
    if (next == TStage::dead) Close(b.session);
    b.stage = next;
}

std::string SessionAddress()
{
    const char* named = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (named && *named) return named;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // Where no address is given, the usual socket in the runtime directory is taken:
    // "/run/user/1000" gives "unix:path=/run/user/1000/bus". With neither variable set the result
    // is empty, and Start stops.
    return runtime && *runtime ? std::string("unix:path=") + runtime + "/bus" : std::string();
}

void Start()
{
    TBridge& b = B();
    // Each early return below leaves it so, and BeforeWait then costs next to nothing. The dead
    // stage is replaced only once the session bus is open.
    b.stage = TStage::dead;  // unless all goes well
    TRACE("start");
    if (std::getenv("TARNIS_NO_ACCESSIBILITY") || !SessionBusExists()) return;
    const std::string address = SessionAddress();
    if (address.empty() || address == "disabled:") return;
    D = DBus();
    if (!D) return;
    b.session = Open(address);
    if (!b.session) return;
    D->dbus_connection_add_filter(b.session, SessionSignal, nullptr, nullptr);
    b.stage = TStage::asking;
    Hello(b.session, [](bool ok) {
        if (!ok) Drop(TStage::dead);
    });
    // Queued ahead of the question for the current value. Asked the other way round, a change
    // between the answer and the subscription would go unheard.
    DBusMessage* match = D->dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                         "org.freedesktop.DBus", "AddMatch");
    if (match) {
        TWriter w(match);
        w.String("type='signal',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',"
                 "path='/org/a11y/bus',arg0='org.a11y.Status'");
        Send(b.session, match);
    }
    // Asked of the accessibility bus's launcher only where it runs: no service is started for it.
    DBusMessage* ask = D->dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus", kProperties, "Get");
    if (!ask) return;
    {
        TWriter w(ask);
        w.String("org.a11y.Status");
        w.String("IsEnabled");
    }
    D->dbus_message_set_auto_start(ask, FALSE);
    Call(b.session, ask, [](DBusMessage* reply) {
        bool enabled = false;
        if (reply) {
            TReader r(reply), v;
            if (r.Into(v)) v.Bool(enabled);
        }
        TRACE("enabled %d reply %p", enabled, static_cast<void*>(reply));
        if (enabled) EnabledIs(true);
    });
}

// Reads, answers and writes what a connection can without waiting; false
// when it is gone or stopped reading.
bool Pump(DBusConnection* c)
{
    TBridge& b = B();
    for (int round = 0; round < 4; ++round) {
        // With a timeout of 0 this reads and writes what is possible now. False means that the
        // connection is gone, which the caller answers with Drop.
        if (!D->dbus_connection_read_write(c, 0)) return false;
        int budget = kDispatchBudget;
        // Up to 200 messages a round and four rounds, so one call answers at most 800 from this
        // connection. A client that asks without pause cannot keep the window from painting.
        while (budget-- > 0 && D->dbus_connection_get_dispatch_status(c) == DBUS_DISPATCH_DATA_REMAINS) {
            D->dbus_connection_dispatch(c);
            // The answer may have closed this very connection.
            if (c != b.session && c != b.a11y) return true;
        }
        if (D->dbus_connection_get_dispatch_status(c) != DBUS_DISPATCH_DATA_REMAINS) break;
        // Set as soon as one round leaves something over, even if a later round finishes it. The
        // cost is one wait that returns at once; the gain is that no message already read into
        // memory waits for new data on the descriptor.
        b.busy = true;
    }
    if (D->dbus_connection_get_dispatch_status(c) == DBUS_DISPATCH_DATA_REMAINS) b.busy = true;
    return D->dbus_connection_get_is_connected(c) && D->dbus_connection_get_outgoing_size(c) <= kMaxOutgoing;
}

void Pass()
{
    TBridge& b = B();
    // A `done` function or a listener may lead back here through a nested wait. Dispatching inside
    // a dispatch would change the lists the outer pass is going through, so the inner one does
    // nothing.
    if (b.inPass || !D) return;
    b.inPass = true;
    b.busy = false;
    // Losing the session bus ends the bridge for good and closes the other connection too, so the
    // next line then finds `a11y` null. Losing only the accessibility bus leads back to asking.
    if (b.session && !Pump(b.session)) Drop(TStage::dead);
    if (b.a11y && !Pump(b.a11y)) Drop(TStage::asking);
    // Calls past their deadline fail.
    const TClock::time_point now = TClock::now();
    std::vector<TCall*> late;
    for (const auto& call : b.calls)
        if (call->deadline <= now) late.push_back(call.get());
    // `late` was collected before any `done` ran, and one of them may have closed a connection and
    // freed calls that are still listed. Each pointer is therefore looked up again before it is
    // used.
    for (TCall* call : late) {
        const auto found = std::find_if(b.calls.begin(), b.calls.end(),
                                        [&](const std::unique_ptr<TCall>& c) { return c.get() == call; });
        // (A call made by an answer before may have taken a freed one's place.)
        if (found == b.calls.end() || (*found)->deadline > now) continue;
        std::unique_ptr<TCall> owned = std::move(*found);
        b.calls.erase(found);
        // Cancelled first, so Finished cannot be called for it afterwards; then `done` hears the
        // failure, which may in turn drop the connection.
        D->dbus_pending_call_cancel(owned->pending);
        D->dbus_pending_call_unref(owned->pending);
        owned->done(nullptr);
    }
    // Still inside the pass, so the events it sends through the listener go out with the write at
    // the end.
    if (b.stage == TStage::live) AccessibleSync();
    b.inPass = false;
    // The clicks asked for, now that their answers are sent.
    std::vector<std::pair<uint32_t, int32_t>> presses;
    // Swapped into a local list, and only after inPass is cleared: a click may open a message box
    // whose own loop comes back to Pass. That inner pass has to answer the bus, and must not carry
    // out the same clicks again.
    presses.swap(b.presses);
    for (const auto& press : presses)
        if (TForm* form = Accessible::FormOfSerial(press.first)) Accessible::Press(*form, press.second);
    // What the click did (the application may be ending) is seen before the next wait.
    if (!presses.empty()) b.busy = true;
    // What the pass queued goes out now.
    if (b.a11y) D->dbus_connection_read_write(b.a11y, 0);
}

// ---- the watcher thread -------------------------------------------------------

void Watch()
{
    // The watcher only polls descriptors and calls `wake`; it does not touch libdbus, so the
    // connections stay with one thread. Each round it copies what to watch under the lock and
    // polls without it, so BeforeWait is not held up by a long wait.
    TBridge& b = B();
    for (;;) {
        std::vector<pollfd> fds;
        int timeout = -1;
        {
            std::unique_lock<std::mutex> lock(b.watchLock);
            b.watchArmed.wait(lock, [&] { return b.armed; });
            fds = b.watchFds;
            timeout = b.watchTimeout;
        }
        // Added last, so that back() finds it whatever the number of connections. It lets
        // BeforeWait break into a poll that is still waiting on an older set.
        fds.push_back(pollfd{b.rearm, POLLIN, 0});
        const int ready = poll(fds.data(), fds.size(), timeout);
        if (ready < 0) continue;
        if (fds.back().revents & POLLIN) {
            uint64_t count = 0;
            if (read(b.rearm, &count, sizeof count) < 0) {
            }
            // The set has changed: start again with the new one without waking the window layer.
            // When `armed` was cleared meanwhile, the watcher goes to sleep on the condition
            // instead.
            continue;
        }
        {
            std::lock_guard<std::mutex> lock(b.watchLock);
            // Reached when a descriptor is ready or the timeout has run out. One wake for each
            // arming: without this the descriptor, still unread, would make poll return again and
            // again until the other thread gets to it.
            b.armed = false;
        }
        if (b.wake) b.wake();
    }
}

// The watcher runs once there is something to watch.
bool StartWatcher()
{
    TBridge& b = B();
    // The descriptor doubles as the sign that the thread runs. It is made before the thread, which
    // reads it without the lock.
    if (b.rearm >= 0) return true;
    b.rearm = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (b.rearm < 0) return false;
    try {
        b.watcher = std::thread(Watch);
        b.watcher.detach();
    } catch (...) {
        close(b.rearm);
        b.rearm = -1;
        // Without a thread the bridge falls back to handing its descriptors to the caller.
        // Clearing `wake` is what makes BeforeWait take that way from now on.
        b.wake = nullptr;
        return false;
    }
    return true;
}

// Fills `watch` with at most two entries and lowers `timeoutMs` when the bridge has to run sooner;
// -1 means no limit.
int Descriptors(pollfd* watch, int& timeoutMs)
{
    TBridge& b = B();
    int count = 0;
    for (DBusConnection* c : {b.session, b.a11y}) {
        int fd = -1;
        if (!c || !D->dbus_connection_get_unix_fd(c, &fd) || fd < 0) continue;
        // POLLOUT is asked for only while something is unsent. A socket can nearly always be
        // written to, so asking for it all the time would end each wait at once.
        watch[count++] = pollfd{fd, static_cast<short>(POLLIN | (D->dbus_connection_has_messages_to_send(c) ? POLLOUT : 0)), 0};
    }
    int bound = b.busy || !b.presses.empty() ? 0 : -1;
    if (bound < 0 && !b.calls.empty()) {
        TClock::time_point first = b.calls.front()->deadline;
        for (const auto& call : b.calls) first = std::min(first, call->deadline);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(first - TClock::now()).count();
        // The duration is cut to whole milliseconds, so one is added: with 0.4 ms left, 0 would
        // spin until the deadline, while 1 wakes just after it. A deadline already past gives 0,
        // and no wait is longer than a minute.
        bound = static_cast<int>(std::clamp<long long>(left + 1, 0, 60000));
    }
    if (bound >= 0) timeoutMs = timeoutMs < 0 ? bound : std::min(timeoutMs, bound);
    return count;
}

}  // namespace

int BeforeWait(pollfd* watch, int& timeoutMs)
{
    TBridge& b = B();
    const TWindowLayer& layer = WindowLayer();
    if (b.stage == TStage::off) {
        // Nothing is started before a first frame is on the screen, so looking for the bus does
        // not delay the window. The stage stays off meanwhile, and each later wait looks again.
        if (layer.headless || !layer.framePresented) return 0;
        Start();
    }
    if (b.stage == TStage::dead && !b.session) return 0;
    Pass();
    pollfd fds[kMaxWatches];
    int bound = -1;
    const int count = Descriptors(fds, bound);
    // The shorter of the two limits, where -1 is none: 500 from the caller and 120 from the bridge
    // give 120, and -1 with 0 gives 0. It applies with the watcher too, so deadlines are kept even
    // if the thread is late.
    if (bound >= 0) timeoutMs = timeoutMs < 0 ? bound : std::min(timeoutMs, bound);
    if (!b.wake || !StartWatcher()) {
        std::copy(fds, fds + count, watch);
        return count;
    }
    {
        std::lock_guard<std::mutex> lock(b.watchLock);
        b.watchFds.assign(fds, fds + count);
        b.watchTimeout = bound;
        // With no descriptor and no limit there is nothing to wait for, and the watcher sleeps on
        // the condition.
        b.armed = count > 0 || bound >= 0;
    }
    const uint64_t one = 1;
    // Wakes a watcher that is inside poll; notify_one below wakes one that sleeps on the
    // condition. In the second case the count is still there at its next poll, which returns at
    // once, is drained, and is followed by the real wait.
    if (write(b.rearm, &one, sizeof one) < 0) {
    }
    b.watchArmed.notify_one();
    return 0;
}

void AfterWait()
{
    TBridge& b = B();
    // Deals at once with what ended the wait, instead of leaving it until the next BeforeWait.
    // Before Start there is no connection, so this does nothing.
    if (b.session || b.a11y) Pass();
}

void WatchFromThread(void (*wake)())
{
    // The first function given stays; later calls change nothing while it is set. BeforeWait
    // starts the thread when it first has need of it.
    if (!B().wake) B().wake = wake;
}

}  // namespace AtSpi

}  // namespace tarnis
