// Input injected on the compositor's side, through mutter's remote-desktop
// D-Bus interface: it reaches native Wayland clients and XWayland clients
// alike, as a real keyboard and mouse do.
#pragma once

#include <string>

struct _GDBusConnection;

class TRemoteInput {
public:
    // A session on the compositor whose session bus is at BusAddress.
    // Throws when the compositor offers none.
    explicit TRemoteInput(const std::string& BusAddress);
    ~TRemoteInput();
    TRemoteInput(const TRemoteInput&) = delete;
    TRemoteInput& operator=(const TRemoteInput&) = delete;

    // A key by its evdev code (KEY_ESC 1, KEY_ENTER 28, KEY_F10 68, KEY_F12 88).
    void Key(unsigned Code, bool Down);
    void Press(unsigned Code);
    // Relative pointer motion, in pixels.
    void Move(double Dx, double Dy);
    // The pointer into the top-left corner of the screen: it stops there.
    void MoveToCorner();
    // A pointer button by its evdev code (BTN_LEFT 272).
    void Button(int Code, bool Down);

private:
    void Call(const char* Method, void* Parameters);
    _GDBusConnection* Bus = nullptr;
    std::string Session;
};

enum : unsigned {
    KeyEsc = 1,
    KeyReturn = 28,
    KeyF10 = 68,
    KeyF12 = 88,
};
constexpr int ButtonLeft = 272;
