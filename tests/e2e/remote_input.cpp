/*
 * Injects keyboard and pointer input by synchronous D-Bus calls to mutter. The constructor
 * connects to the bus, creates a session and starts it; the session's object path, kept in
 * Session, is the target of the later calls. Key, Move and Button pack their arguments and go
 * through Call, which blocks until the reply comes and throws on an error. The destructor stops
 * the session and drops the connection.
 */
#include "e2e/remote_input.h"

#include <gio/gio.h>

#include <stdexcept>

namespace {

constexpr const char* Service = "org.gnome.Mutter.RemoteDesktop";

// Takes ownership of Error and frees it, so the message is copied into the text first; Error may
// be null.
std::string Failure(const char* What, GError* Error)
{
    std::string text = std::string(What) + ": " + (Error ? Error->message : "unknown error");
    if (Error)
        g_error_free(Error);
    return text;
}

}  // namespace

TRemoteInput::TRemoteInput(const std::string& BusAddress)
{
    GError* error = nullptr;
    Bus = g_dbus_connection_new_for_address_sync(
        BusAddress.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!Bus)
        throw std::runtime_error(Failure("no session bus", error));
    // The compositor registers its interfaces a moment after it starts.
    GVariant* reply = nullptr;
    // Up to 100 tries with 0.1 s between them: about 10 s if each fails at once. The last error is
    // kept for the exception.
    for (int tries = 0; tries < 100 && !reply; ++tries) {
        if (error)
            g_error_free(error);
        error = nullptr;
        reply = g_dbus_connection_call_sync(Bus, Service, "/org/gnome/Mutter/RemoteDesktop", Service,
                                            "CreateSession", nullptr, G_VARIANT_TYPE("(o)"),
                                            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
        if (!reply)
            g_usleep(100000);
    }
    if (!reply) {
        g_object_unref(Bus);
        throw std::runtime_error(Failure("no remote-desktop session", error));
    }
    const gchar* path = nullptr;
    // "&o" lends a pointer into reply, so Session must copy the path before the unref.
    g_variant_get(reply, "(&o)", &path);
    Session = path;
    g_variant_unref(reply);
    Call("Start", nullptr);
}

TRemoteInput::~TRemoteInput()
{
    if (!Bus)
        return;
    // No error is asked for: a failed Stop is ignored, as a destructor must not throw.
    GVariant* reply = g_dbus_connection_call_sync(Bus, Service, Session.c_str(),
                                                  "org.gnome.Mutter.RemoteDesktop.Session", "Stop", nullptr,
                                                  nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (reply)
        g_variant_unref(reply);
    g_object_unref(Bus);
}

// Parameters is a GVariant tuple or null; the call consumes its floating reference, so callers
// don't free it.
void TRemoteInput::Call(const char* Method, void* Parameters)
{
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(Bus, Service, Session.c_str(),
                                                  "org.gnome.Mutter.RemoteDesktop.Session", Method,
                                                  static_cast<GVariant*>(Parameters), nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (!reply)
        throw std::runtime_error(Failure(Method, error));
    g_variant_unref(reply);
}

void TRemoteInput::Key(unsigned Code, bool Down)
{
    Call("NotifyKeyboardKeycode", g_variant_new("(ub)", Code, Down ? TRUE : FALSE));
}

void TRemoteInput::Press(unsigned Code)
{
    Key(Code, true);
    Key(Code, false);
}

void TRemoteInput::Move(double Dx, double Dy)
{
    Call("NotifyPointerMotionRelative", g_variant_new("(dd)", Dx, Dy));
}

void TRemoteInput::MoveToCorner()
{
    // Ten steps of -1000 cover up to 10000 pixels on each axis.
    for (int i = 0; i < 10; ++i)
        Move(-1000, -1000);
}

void TRemoteInput::Button(int Code, bool Down)
{
    Call("NotifyPointerButton", g_variant_new("(ib)", Code, Down ? TRUE : FALSE));
}
