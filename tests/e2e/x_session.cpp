// gtest first: X11 defines None as a macro.
#include <gtest/gtest.h>

#include "e2e/x_session.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <zlib.h>
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <glob.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

void SleepMs(int Ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(Ms));
}

// Tests Good before it looks at the clock, so Good runs at least once even with Ms at 0, and once
// more after the last sleep. The limit is checked between calls, so a slow Good can overrun it.
bool WaitFor(const std::function<bool()>& Good, int Ms, int EveryMs)
{
    const int64_t until = NowMs() + Ms;
    while (!Good()) {
        if (NowMs() >= until)
            return false;
        SleepMs(EveryMs);
    }
    return true;
}

// Since is the number of log entries the caller counted earlier. With Since 40 and More 5 this
// waits until the log holds 45 entries; the whole log is read again on each try.
bool WaitFrames(const fs::path& SwapLog, size_t Since, size_t More, int Ms)
{
    return WaitFor([&] { return ReadSwapLog(SwapLog).size() >= Since + More; }, Ms);
}

// Taken from the steady clock, so a change of the system time cannot stretch or cut a deadline.
// The value has a meaning only against other values from here.
int64_t NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Returns the child's PID, which the caller has to reap, or -1 when fork fails. A failure after
// the fork shows as an exit status: 126 when Folder cannot be entered, 127 when the program cannot
// be run. Env is added to the inherited environment, and Argv needs at least the program's name.
pid_t Spawn(const std::vector<std::string>& Argv, const fs::path& Folder, const std::vector<std::string>& Env,
            const std::string& Log)
{
    pid_t pid = fork();
    if (pid == 0) {
        if (!Folder.empty() && chdir(Folder.c_str()) != 0)
            _exit(126);
        // putenv keeps the pointer it is given. The strings belong to the child's own copy of Env,
        // which lasts until exec. Of two entries for the same variable the later one wins, and
        // TProgram relies on that.
        for (const auto& e : Env)
            putenv(const_cast<char*>(e.c_str()));
        // Opened after the chdir, so a relative Log would land in Folder. An older log of the same
        // name is emptied. If it cannot be opened, the child goes on writing to the tests' own
        // output.
        int fd = open(Log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
            close(fd);
        }
        // Standard input becomes empty, so the child cannot wait for or take input meant for the
        // tests.
        int null = open("/dev/null", O_RDONLY);
        if (null >= 0)
            dup2(null, 0);
        std::vector<char*> args;
        for (const auto& a : Argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // _exit rather than exit: the forked copy must not run the tests' exit handlers or flush
        // their buffered output a second time.
        _exit(127);
    }
    return pid;
}

namespace {

// Walks the tree below W depth first and adds each viewable window whose caption is exactly Title;
// W itself is not tested. It goes into windows that do not match as well, because a window manager
// puts a program's window inside a frame.
void Collect(Display* D, Window W, const std::string& Title, std::vector<Window>& Out)
{
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    // A window can disappear between being listed and being queried. That ends this branch, and
    // the rest of the search goes on.
    if (!XQueryTree(D, W, &root, &parent, &children, &n))
        return;
    for (unsigned i = 0; i < n; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(D, children[i], &a) && a.map_state == IsViewable &&
            WindowName(D, children[i]) == Title)
            Out.push_back(children[i]);
        Collect(D, children[i], Title, Out);
    }
    if (children)
        XFree(children);
}

// Xlib's default handler ends the process on an error such as a window that has just gone. With
// this one the call returns its failure to the caller, so results have to be checked there. The
// handler counts for the whole process.
int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }

}  // namespace

// The window's caption: _NET_WM_NAME, else WM_NAME.
std::string WindowName(Display* D, Window W)
{
    XSync(D, False);
    Atom utf8 = XInternAtom(D, "UTF8_STRING", False);
    Atom netName = XInternAtom(D, "_NET_WM_NAME", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string name;
    // The length is in units of 4 bytes, so up to 4096 bytes are read. A property of another type
    // gives a count of 0, which leaves name empty and leads on to WM_NAME.
    if (XGetWindowProperty(D, W, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) == Success &&
        data) {
        name.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
        if (!name.empty())
            return name;
    }
    char* plain = nullptr;
    if (XFetchName(D, W, &plain) && plain) {
        name = plain;
        XFree(plain);
    }
    return name;
}

// Reads byte by byte up to the newline. It returns what it has at the deadline or at the end of
// the pipe, so a server that ended without writing gives an empty string.
std::string ReadDisplayNumber(int Fd, int64_t Until)
{
    std::string number;
    while (NowMs() < Until) {
        pollfd pfd{Fd, POLLIN, 0};
        // Waits at most 100 ms at a time, so that the deadline is looked at even when nothing
        // arrives.
        if (poll(&pfd, 1, 100) > 0) {
            char c;
            if (read(Fd, &c, 1) != 1 || c == '\n')
                break;
            number.push_back(c);
        }
    }
    return number;
}

TXServer::TXServer(int Width, int Height) : ScreenW(Width), ScreenH(Height)
{
    XSetErrorHandler(IgnoreXErrors);
    // A display number picked at random from a wide range, not the lowest
    // free one (-displayfd alone): a server that ends removes its socket's
    // file after it has stopped listening, and a server started meanwhile on
    // the same number would lose its file to it. Clients in other network
    // namespaces (a Wine host behind a router) have only that file. A
    // number in use makes Xvfb end at once, and another is tried. Xvfb
    // writes the number to the pipe once it listens.
    std::string screen = std::to_string(Width) + "x" + std::to_string(Height) + "x24";
    LogFolder = std::make_unique<TTempFolder>("quandor-xvfb");
    std::string log = (LogFolder->Path / "xvfb.log").string();
    std::mt19937 pick(std::random_device{}());
    // One limit of 30 seconds for all attempts together, not for each.
    const int64_t until = NowMs() + 30000;
    for (int attempt = 0; attempt < 20 && NowMs() < until; ++attempt) {
        int fds[2];
        if (pipe(fds) != 0)
            throw std::runtime_error("no pipe for Xvfb");
        const std::string wanted = std::to_string(std::uniform_int_distribution<int>(1000, 29999)(pick));
        // The write end of the pipe is inherited across fork and exec, and its number is passed on
        // the command line so that Xvfb can answer on it.
        ServerPid = Spawn({"Xvfb", ":" + wanted, "-displayfd", std::to_string(fds[1]), "-screen", "0", screen,
                           "-nolisten", "tcp", "-wr", "-noreset"},
                          {}, {}, log);
        // Our copy of the write end has to go before the read. While it is open, the end of a
        // failed Xvfb would not show as the end of the pipe, and ReadDisplayNumber would wait
        // until the deadline.
        close(fds[1]);
        const std::string number = ReadDisplayNumber(fds[0], until);
        close(fds[0]);
        // The same number coming back means that this server has the display. An empty or
        // different answer leads to the cleanup below and another try.
        if (number == wanted) {
            DisplayName = ":" + number;
            while (NowMs() < until && !(Dpy = XOpenDisplay(DisplayName.c_str())))
                SleepMs(50);
            if (Dpy)
                return;
        }
        // Ends and reaps this attempt's server before the next one. It also matters for the throw
        // below: a constructor that throws does not run the destructor, so no server may be left
        // by then.
        if (ServerPid > 0) {
            kill(ServerPid, SIGTERM);
            waitpid(ServerPid, nullptr, 0);
            ServerPid = -1;
        }
    }
    throw std::runtime_error("could not start Xvfb");
}

// Connects to a display that is already running and starts no server. It tries for 10 seconds,
// then throws.
TXServer::TXServer(const std::string& Display, const std::string& Auth) : DisplayName(Display), AuthFile(Auth)
{
    XSetErrorHandler(IgnoreXErrors);
    // Has to come before XOpenDisplay, which finds the authority file through this variable. It
    // stays set for this process and for children started later.
    setenv("XAUTHORITY", Auth.c_str(), 1);
    int64_t until = NowMs() + 10000;
    while (NowMs() < until && !(Dpy = XOpenDisplay(Display.c_str())))
        SleepMs(100);
    if (!Dpy)
        throw std::runtime_error("could not open " + Display);
    // The size comes from the server here, as the caller does not give one. Screenshot and
    // SaveScreenshot depend on it.
    ScreenW = DisplayWidth(Dpy, DefaultScreen(Dpy));
    ScreenH = DisplayHeight(Dpy, DefaultScreen(Dpy));
}

TXServer::~TXServer()
{
    // The connection is closed while the server still runs. Xlib ends the whole process when it
    // finds its server gone.
    if (Dpy)
        XCloseDisplay(Dpy);
    if (ServerPid > 0) {
        kill(ServerPid, SIGTERM);
        waitpid(ServerPid, nullptr, 0);
    }
}

std::vector<Window> TXServer::FindWindows(const std::string& Title)
{
    std::vector<Window> out;
    XSync(Dpy, False);
    Collect(Dpy, DefaultRootWindow(Dpy), Title, out);
    return out;
}

// Succeeds when exactly one window has the title; two of them count as not ready yet. It searches
// at least once, even with Ms at 0.
std::optional<Window> TXServer::WaitWindow(const std::string& Title, int Ms)
{
    int64_t until = NowMs() + Ms;
    do {
        auto found = FindWindows(Title);
        if (found.size() == 1)
            return found[0];
        SleepMs(50);
    } while (NowMs() < until);
    return std::nullopt;
}

// The client area in root coordinates. The window's own x and y are relative to its parent, which
// may be a frame, so its corner (0, 0) is translated to the root instead.
TRect TXServer::Geometry(Window W)
{
    XWindowAttributes a{};
    XGetWindowAttributes(Dpy, W, &a);
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(Dpy, W, DefaultRootWindow(Dpy), 0, 0, &x, &y, &child);
    return {x, y, a.width, a.height};
}

// The bounds of the outermost window around W, with its border. That window is a child of the
// root, so its x and y are root coordinates already. Its width leaves the border out: 800 with a
// border of 1 gives 802.
TRect TXServer::OuterGeometry(Window W)
{
    Window top = TopLevel(W);
    XWindowAttributes a{};
    XGetWindowAttributes(Dpy, top, &a);
    return {a.x, a.y, a.width + 2 * a.border_width, a.height + 2 * a.border_width};
}

// Uses the frame widths that the window manager publishes, else the bounds of the outermost
// window. A client of 640x480 at (100, 100) with extents 1, 1, 20, 5 gives (99, 80) and 642x505.
TRect TXServer::FramedBounds(Window W)
{
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    XSync(Dpy, False);
    if (XGetWindowProperty(Dpy, W, XInternAtom(Dpy, "_NET_FRAME_EXTENTS", False), 0, 4, False, XA_CARDINAL, &type,
                           &format, &count, &after, &data) == Success &&
        data) {
        long e[4] = {0, 0, 0, 0};  // left, right, top, bottom
        // Xlib hands out 32-bit property items as longs, which take 8 bytes on 64-bit Linux, so
        // they must be read as long and not as a 32-bit type.
        for (unsigned long i = 0; i < count && i < 4; ++i)
            e[i] = reinterpret_cast<long*>(data)[i];
        XFree(data);
        // Fewer than four values are not a usable frame, and the outer geometry is taken instead.
        if (count == 4) {
            TRect c = Geometry(W);
            return {c.X - static_cast<int>(e[0]), c.Y - static_cast<int>(e[2]), c.W + static_cast<int>(e[0] + e[1]),
                    c.H + static_cast<int>(e[2] + e[3])};
        }
    }
    return OuterGeometry(W);
}

// Climbs from parent to parent until the next one is the root. Without a frame that is W itself.
// If a query fails on the way, the last window reached is returned.
Window TXServer::TopLevel(Window W)
{
    Window top = W;
    for (;;) {
        Window root, parent, *children = nullptr;
        unsigned n = 0;
        if (!XQueryTree(Dpy, top, &root, &parent, &children, &n))
            break;
        // The list of children is not needed here, but each query allocates one, and the caller
        // has to free it.
        if (children)
            XFree(children);
        if (parent == root || parent == None)
            break;
        top = parent;
    }
    return top;
}

// Viewable means that the window and all its ancestors are mapped. Another window may still cover
// it.
bool TXServer::Viewable(Window W)
{
    XWindowAttributes a{};
    return XGetWindowAttributes(Dpy, W, &a) && a.map_state == IsViewable;
}

// State is the name of an atom. A name that the server has not met gets a new atom, which matches
// nothing, so a misspelt name gives false and not an error. A window without the property gives
// false too.
bool TXServer::HasWindowState(Window W, const std::string& State)
{
    Atom wanted = XInternAtom(Dpy, State.c_str(), False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    bool found = false;
    XSync(Dpy, False);
    if (XGetWindowProperty(Dpy, W, XInternAtom(Dpy, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM, &type, &format,
                           &count, &after, &data) == Success &&
        data) {
        for (unsigned long i = 0; i < count; ++i)
            found = found || reinterpret_cast<Atom*>(data)[i] == wanted;
        XFree(data);
    }
    return found;
}

// The whole screen, row by row from the top, each pixel as 0xRRGGBB. If the server gives no image,
// the result has the full size but is all black, so its size alone does not show a failure.
std::vector<uint32_t> TXServer::Screenshot()
{
    std::vector<uint32_t> pixels(static_cast<size_t>(ScreenW) * ScreenH);
    XImage* img = XGetImage(Dpy, DefaultRootWindow(Dpy), 0, 0, ScreenW, ScreenH, AllPlanes, ZPixmap);
    if (!img)
        return pixels;
    for (int y = 0; y < ScreenH; ++y)
        for (int x = 0; x < ScreenW; ++x)
            pixels[static_cast<size_t>(y) * ScreenW + x] = static_cast<uint32_t>(XGetPixel(img, x, y) & 0xFFFFFF);
    XDestroyImage(img);
    return pixels;
}

// Like Screenshot, for one window and in its own size. The server refuses the image when the
// window is not viewable or reaches beyond the screen, and the picture is then all black.
std::vector<uint32_t> TXServer::WindowShot(Window W)
{
    XWindowAttributes a{};
    XGetWindowAttributes(Dpy, W, &a);
    std::vector<uint32_t> pixels(static_cast<size_t>(a.width) * a.height);
    XImage* img = XGetImage(Dpy, W, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (!img)
        return pixels;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            pixels[static_cast<size_t>(y) * a.width + x] = static_cast<uint32_t>(XGetPixel(img, x, y) & 0xFFFFFF);
    XDestroyImage(img);
    return pixels;
}

// The root's direct children in stacking order, the lowest first and the topmost last. Unmapped
// windows are among them, and a framed client appears as its frame; TopLevel gives the window to
// look for.
std::vector<Window> TXServer::Stack()
{
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    std::vector<Window> out;
    XSync(Dpy, False);
    if (XQueryTree(Dpy, DefaultRootWindow(Dpy), &root, &parent, &children, &n)) {
        out.assign(children, children + n);
        if (children)
            XFree(children);
    }
    return out;
}

namespace {

// PNG stores its numbers with the highest byte first: 640 becomes 00 00 02 80.
void PutBig32(std::string& Out, uint32_t V)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        Out.push_back(static_cast<char>(V >> shift));
}

// Type must have four characters. The length counts Data alone, while the checksum covers Type and
// Data, so even the empty IEND chunk has a checksum over its name.
void PngChunk(std::ofstream& Out, const char* Type, const std::string& Data)
{
    std::string chunk(Type, 4);
    chunk += Data;
    std::string length;
    PutBig32(length, static_cast<uint32_t>(Data.size()));
    std::string crc;
    PutBig32(crc, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(chunk.data()),
                                              static_cast<uInt>(chunk.size()))));
    Out << length << chunk << crc;
}

}  // namespace

void TXServer::SaveScreenshot(const fs::path& Path)
{
    SaveScreenshot(Path, Screenshot());
}

// The shot must cover the whole screen, with ScreenW * ScreenH pixels row by row as Screenshot
// returns them, because the indexes below go by the screen's size.
void TXServer::SaveScreenshot(const fs::path& Path, const std::vector<uint32_t>& shot)
{
    // RGB rows, each after a filter byte of 0, deflated: the smallest PNG.
    std::string raw;
    // Three bytes for each pixel and one filter byte for each row: a width of 1280 takes 3841
    // bytes a row.
    raw.reserve(static_cast<size_t>(ScreenW * 3 + 1) * ScreenH);
    for (int y = 0; y < ScreenH; ++y) {
        raw.push_back(0);
        for (int x = 0; x < ScreenW; ++x) {
            uint32_t p = shot[static_cast<size_t>(y) * ScreenW + x];
            raw.push_back(static_cast<char>(p >> 16));
            raw.push_back(static_cast<char>(p >> 8));
            raw.push_back(static_cast<char>(p));
        }
    }
    // The buffer starts at zlib's upper bound for this input. compress2 puts the real length into
    // size, and the buffer is cut to that before it is written.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
              static_cast<uLong>(raw.size()), 9);
    packed.resize(size);
    std::string header;
    PutBig32(header, static_cast<uint32_t>(ScreenW));
    PutBig32(header, static_cast<uint32_t>(ScreenH));
    // The length is given because the bytes contain zeros, at which a plain C string would end.
    // With the two sizes before them the header has its 13 bytes.
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, no interlace
    std::ofstream out(Path, std::ios::binary);
    out << "\x89PNG\r\n\x1a\n";
    PngChunk(out, "IHDR", header);
    PngChunk(out, "IDAT", packed);
    PngChunk(out, "IEND", "");
}

// The cursor counts as hidden when the alpha byte of each of its pixels is 0. If the image cannot
// be had, it counts as shown.
bool TXServer::CursorHidden()
{
    XFixesCursorImage* c = XFixesGetCursorImage(Dpy);
    if (!c)
        return false;
    bool hidden = true;
    for (int i = 0; i < c->width * c->height; ++i)
        if ((c->pixels[i] >> 24) & 0xFF)
            hidden = false;
    XFree(c);
    return hidden;
}

void TXServer::Focus(Window W)
{
    XSetInputFocus(Dpy, W, RevertToParent, CurrentTime);
    // Waits until the server has handled the request. xdotool uses a connection of its own, so
    // without this its keys could arrive before the focus has moved.
    XSync(Dpy, False);
}

// X and Y are root coordinates. As in Focus, the sync puts the move before whatever another client
// does next.
void TXServer::MovePointer(int X, int Y)
{
    XWarpPointer(Dpy, None, DefaultRootWindow(Dpy), 0, 0, 0, 0, X, Y);
    XSync(Dpy, False);
}

// Args go through the shell as they are, so the caller has to quote what needs it. Returns
// xdotool's exit status, or -1 when the command did not exit normally. DISPLAY and XAUTHORITY are
// set for this one command.
int TXServer::XDoTool(const std::string& Args)
{
    std::string cmd = "DISPLAY=" + DisplayName + (AuthFile.empty() ? "" : " XAUTHORITY=" + AuthFile) + " xdotool " +
                      Args + " >/dev/null 2>&1";
    int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

namespace {

// The window that the root's _NET_SUPPORTING_WM_CHECK names, when that window
// names itself the same way: a compliant window manager is running.
bool WindowManagerActive(Display* D)
{
    Atom check = XInternAtom(D, "_NET_SUPPORTING_WM_CHECK", False);
    auto read = [&](Window W) -> Window {
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        Window out = None;
        if (XGetWindowProperty(D, W, check, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
                Success &&
            data) {
            if (count == 1 && format == 32)
                out = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
            XFree(data);
        }
        return out;
    };
    XSync(D, False);
    Window w = read(DefaultRootWindow(D));
    // The root's property can outlive the manager that set it. Its window then no longer exists,
    // the second read gives None, and the stale entry does not count.
    return w != None && read(w) == w;
}

}  // namespace

namespace {

bool Installed(const std::string& Program)
{
    return std::system(("command -v " + Program + " >/dev/null 2>&1").c_str()) == 0;
}

std::vector<std::string> PrivateEnvironment(const fs::path& Folder, const std::string& Bus);

// A private session bus; its address, and its PID in BusPid. The services it
// starts (xfconfd, dconf) get its environment: the homes in Folder.
std::string StartSessionBus(pid_t& BusPid, const fs::path& Folder)
{
    // The settings go through env on the command line, so they reach the bus and the services it
    // starts while the tests' own environment stays as it is.
    std::string env = "env";
    // The call also creates the runtime folder. The bus has no address yet, so that entry is left
    // out.
    for (const std::string& e : PrivateEnvironment(Folder, ""))
        if (e.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) != 0)
            env += " '" + e + "'";
    // Its socket in Folder, which goes with it, rather than in the temporary folder.
    const std::string cmd = env + " dbus-daemon --session --fork --print-address=1 --print-pid=1 --address=unix:dir=" +
                            Folder.string() + " 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return {};
    char address[512] = {}, pid[32] = {};
    // The daemon prints its address on the first line and its PID on the second. If either is
    // missing, the address returned is empty.
    if (!fgets(address, sizeof address, p) || !fgets(pid, sizeof pid, p))
        address[0] = 0;
    pclose(p);
    std::string a = address;
    while (!a.empty() && (a.back() == '\n' || a.back() == '\r'))
        a.pop_back();
    // Without a PID this gives 0, which Stop ignores. The daemon has forked away and is not our
    // child, so callers pass false for Child.
    BusPid = static_cast<pid_t>(std::atoi(pid));
    return a;
}

// The processes whose HOME is Folder: the services a private bus started
// for a desktop (xfconfd, dconf), which outlive the bus.
std::vector<pid_t> ProcessesOfHome(const fs::path& Folder)
{
    // Compared with whole entries, so the home /tmp/a does not match a process whose home is
    // /tmp/ab.
    const std::string home = "HOME=" + Folder.string();
    std::vector<pid_t> found;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename().string();
        // In /proc the folders of processes have names of digits alone; the rest is skipped.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // A process that has ended, or whose environment we may not read, gives no entries and is
        // passed over.
        std::ifstream in(e.path() / "environ", std::ios::binary);
        std::string entry;
        while (std::getline(in, entry, '\0'))
            if (entry == home) {
                found.push_back(static_cast<pid_t>(std::stol(name)));
                break;
            }
    }
    return found;
}

// Ends those services and waits until they are gone, so that nothing they
// save on the way out lands after their folder has been removed.
void StopProcessesOfHome(const fs::path& Folder)
{
    std::vector<pid_t> left = ProcessesOfHome(Folder);
    for (pid_t p : left)
        kill(p, SIGTERM);
    // These processes need not be our children, so waitpid cannot be used and /proc is searched
    // again instead. After 100 rounds with pauses of 20 ms, those still there are killed.
    for (int i = 0; i < 100 && !left.empty(); ++i) {
        SleepMs(20);
        left = ProcessesOfHome(Folder);
    }
    for (pid_t p : left)
        kill(p, SIGKILL);
}

// Stops a process we started; Child is false for one that forked away.
void Stop(pid_t& Pid, bool Child = true)
{
    // Makes a second call harmless, as the PID is set to -1 at the end.
    if (Pid <= 0)
        return;
    kill(Pid, SIGTERM);
    if (Child) {
        int i = 0;
        // waitpid gives 0 while the child runs. After 100 such answers, about two seconds, i is
        // 100 and the child is killed. Any other answer means that it has been reaped or is no
        // child of ours.
        while (waitpid(Pid, nullptr, WNOHANG) == 0 && ++i < 100)
            SleepMs(20);
        if (i >= 100) {
            kill(Pid, SIGKILL);
            waitpid(Pid, nullptr, 0);
        }
    }
    // Once reaped, the number may be given to another process, which a later signal would then
    // hit.
    Pid = -1;
}

// Home, configuration, cache, data and runtime folders, all in Folder.
std::vector<std::string> PrivateEnvironment(const fs::path& Folder, const std::string& Bus)
{
    // The runtime folder must exist and be open to its owner alone, as XDG_RUNTIME_DIR demands;
    // chmod sets that whatever the umask is. The other folders are only named here.
    fs::create_directories(Folder / "runtime");
    chmod((Folder / "runtime").c_str(), 0700);
    return {"HOME=" + Folder.string(),
            "XDG_CONFIG_HOME=" + (Folder / ".config").string(),
            "XDG_CACHE_HOME=" + (Folder / ".cache").string(),
            "XDG_DATA_HOME=" + (Folder / ".local/share").string(),
            "XDG_STATE_HOME=" + (Folder / ".local/state").string(),
            "XDG_RUNTIME_DIR=" + (Folder / "runtime").string(),
            "DBUS_SESSION_BUS_ADDRESS=" + Bus};
}


}  // namespace

namespace {

// The child is still running; forgets its id once it has ended.
bool StillRunning(pid_t& Pid)
{
    if (Pid <= 0)
        return false;
    int status = 0;
    // This also reaps the child when it has ended. Clearing Pid keeps a later Stop from signalling
    // a number that may belong to another process by then.
    if (waitpid(Pid, &status, WNOHANG) == Pid) {
        Pid = -1;
        return false;
    }
    return true;
}

}  // namespace

// Starts the session bus, then the manager with the bus's address, and returns once the manager
// has announced itself on the display. The check looks at the display and not at the process, so
// no other manager may be running there.
TWindowManager::TWindowManager(TXServer& Server, const std::string& Name)
{
    if (!Installed(Name))
        throw std::runtime_error(Name + " is not installed");
    ConfigFolder = std::make_unique<TTempFolder>("quandor-wm");
    const fs::path folder = ConfigFolder->Path;
    // Our own configuration, so nothing of the machine's or the user's counts.
    std::vector<std::string> argv;
    if (Name == "openbox") {
        // The unnamed stream is destroyed at the end of the statement, so the file is complete
        // before the manager starts.
        std::ofstream(folder / "rc.xml") << "<?xml version=\"1.0\"?>\n"
                                                  "<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n"
                                                  "  <desktops><number>1</number></desktops>\n"
                                                  "</openbox_config>\n";
        argv = {"openbox", "--sm-disable", "--config-file", (folder / "rc.xml").string()};
    } else if (Name == "metacity") {
        argv = {"metacity", "--sm-disable"};
    } else if (Name == "mutter") {
        argv = {"mutter", "--x11", "--sm-disable"};
    } else if (Name == "fluxbox") {
        // Without a background of its own it opens a wallpaper error window.
        fs::create_directories(folder / ".fluxbox");
        std::ofstream(folder / ".fluxbox" / "overlay") << "background: none\n";
        argv = {"fluxbox"};
    } else if (Name == "i3") {
        std::ofstream(folder / "i3.conf") << "# nothing but the defaults\n";
        argv = {"i3", "-a", "-c", (folder / "i3.conf").string()};
    } else {
        // Any other installed manager is started by its name alone, without arguments.
        argv = {Name};
    }
    std::string bus = StartSessionBus(BusPid, folder);
    auto env = PrivateEnvironment(folder, bus);
    env.push_back("DISPLAY=" + Server.Name());
    Pid = Spawn(argv, folder, env, (folder / "wm.log").string());
    int64_t until = NowMs() + 15000;
    while (NowMs() < until) {
        // A manager that has ended will not announce itself, so the rest of the 15 seconds is not
        // waited out.
        if (!Running())
            break;
        if (WindowManagerActive(Server.X())) {
            SleepMs(500);  // its panels and settings come up a moment later
            return;
        }
        SleepMs(50);
    }
    // The log must be read before the folder that holds it is released. The cleanup is done by
    // hand because the destructor does not run after a throw from the constructor.
    std::ifstream in(folder / "wm.log");
    std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Stop(Pid);
    Stop(BusPid, false);
    ConfigFolder.reset();
    throw std::runtime_error(Name + " did not start managing the display: " + log.substr(0, 2000));
}

TWindowManager::~TWindowManager()
{
    // The manager goes first, then its bus, then the services that the bus started. The folder has
    // to remain until they are gone, as its path is how they are found.
    Stop(Pid);
    Stop(BusPid, false);
    StopProcessesOfHome(ConfigFolder->Path);
}

bool TWindowManager::Running() { return StillRunning(Pid); }

namespace {

// The display of the XWayland that the compositor Pid started: the first
// argument of its child of that name.
std::string XWaylandDisplayOf(pid_t Pid)
{
    // The kernel lists here the children of the compositor's main thread, separated by spaces. The
    // result is empty until XWayland is there, and the caller asks again.
    std::ifstream children("/proc/" + std::to_string(Pid) + "/task/" + std::to_string(Pid) + "/children");
    for (pid_t child; children >> child;) {
        std::ifstream in("/proc/" + std::to_string(child) + "/cmdline");
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<std::string> args;
        // The arguments in cmdline are separated by zero bytes: "Xwayland", ":0" and "-rootless"
        // come out as three strings.
        for (size_t at = 0; at < all.size();) {
            size_t end = all.find('\0', at);
            if (end == std::string::npos)
                end = all.size();
            args.push_back(all.substr(at, end - at));
            at = end + 1;
        }
        if (args.size() > 1 && args[0].find("Xwayland") != std::string::npos && args[1].rfind(":", 0) == 0)
            return args[1];
    }
    return {};
}

}  // namespace

namespace {

// The display of the XWayland whose HOME is Folder: sway's XWayland is not
// its child.
std::string XWaylandDisplayOfHome(const fs::path& Folder)
{
    for (pid_t p : ProcessesOfHome(Folder)) {
        std::ifstream in("/proc/" + std::to_string(p) + "/cmdline");
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t end = all.find('\0');
        if (all.substr(0, end).find("Xwayland") == std::string::npos || end == std::string::npos)
            continue;
        // The text between the first and the second zero byte. For "Xwayland", ":1" and more, end
        // is 8 and the next zero is at 11, so two characters are taken from 9 on: ":1".
        const std::string first = all.substr(end + 1, all.find('\0', end + 1) - end - 1);
        if (first.rfind(":", 0) == 0)
            return first;
    }
    return {};
}

// The Wayland socket that a compositor made in its runtime folder.
std::string WaylandSocketIn(const fs::path& Runtime)
{
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(Runtime, ec)) {
        const std::string name = e.path().filename().string();
        // The test for a dot leaves out the lock file beside the socket, such as wayland-1.lock.
        if (name.rfind("wayland-", 0) == 0 && name.find('.') == std::string::npos && e.is_socket(ec))
            return name;
    }
    return {};
}

}  // namespace

// Starts the compositor and waits until programs can connect to its XWayland. A name other than
// kwin and sway means mutter, and Monitors counts for mutter alone.
TWaylandDesktop::TWaylandDesktop(const std::string& Compositor, int Monitors)
{
    const bool kwin = Compositor == "kwin", sway = Compositor == "sway";
    const std::string program = kwin ? "kwin_wayland" : sway ? "sway" : "mutter";
    if (!Installed(program) || !Installed("Xwayland"))
        throw std::runtime_error(program + " or Xwayland is not installed");
    Folder = std::make_unique<TTempFolder>(kwin ? "quandor-kwl" : sway ? "quandor-sway" : "quandor-wl");
    const fs::path folder = Folder->Path;
    Bus = StartSessionBus(BusPid, folder);
    auto env = PrivateEnvironment(folder, Bus);
    const fs::path log = folder / (program + ".log");
    if (sway) {
        // sway refuses to run as root: it runs as nobody, in a folder that
        // nobody owns, with wlroots' headless output and software renderer.
        std::ofstream(folder / "sway.conf") << "output HEADLESS-1 resolution 1280x720\nxwayland force\n";
        std::error_code ec;
        // Done after the configuration, the bus and the runtime folder have been made, so that all
        // of them change owner, and before sway starts. lchown changes a link itself and not what
        // it points to.
        for (const auto& e : fs::recursive_directory_iterator(folder, ec))
            lchown(e.path().c_str(), 65534, 65534);
        // The iterator above does not visit the folder itself.
        chown(folder.c_str(), 65534, 65534);
        // nobody may pass through the folders above it (the tests' own
        // temporary folders), though not list them.
        for (fs::path up = folder.parent_path(); !up.empty() && up != up.root_path(); up = up.parent_path()) {
            struct stat st {};
            // Adds the right to pass through for others and keeps the remaining bits: 0700 becomes
            // 0701. The mask takes the file type out of st_mode.
            if (stat(up.c_str(), &st) == 0 && !(st.st_mode & S_IXOTH))
                chmod(up.c_str(), (st.st_mode & 07777) | S_IXOTH);
        }
        env.insert(env.end(), {"WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman"});
        // setpriv replaces itself with sway, so Pid is sway's own. Spawn opens the log before the
        // change of user, and sway writes to it through the inherited descriptor.
        Pid = Spawn({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "sway", "-c",
                     (folder / "sway.conf").string()},
                    folder, env, log.string());
    } else if (kwin) {
        // The installed binary carries file capabilities, which exec refuses
        // in a sandbox; a plain copy of it runs.
        std::error_code ec;
        fs::copy_file("/usr/bin/kwin_wayland", folder / "kwin_wayland", ec);
        if (ec)
            throw std::runtime_error("kwin_wayland cannot be copied: " + ec.message());
        Pid = Spawn({(folder / "kwin_wayland").string(), "--virtual", "--xwayland", "--socket", "quandor-wl",
                     "--width", "1280", "--height", "720"},
                    folder, env, log.string());
    } else {
        std::vector<std::string> argv = {"mutter", "--headless", "--wayland", "--sm-disable"};
        // One option pair for each monitor, all of the same size.
        for (int i = 0; i < Monitors; ++i)
            argv.insert(argv.end(), {"--virtual-monitor", "1280x720"});
        argv.insert(argv.end(), {"--wayland-display", "quandor-wl"});
        Pid = Spawn(argv, folder, env, log.string());
    }
    auto readLog = [&] {
        std::ifstream in(log);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    // kwin's XWayland is its child, which needs no auth file; mutter names
    // XWayland's display in its log and leaves the auth file in the runtime
    // folder.
    auto ready = [&] {
        if (sway) {
            Socket = WaylandSocketIn(folder / "runtime");
            XDisplayName = XWaylandDisplayOfHome(folder);
            if (Socket.empty() || XDisplayName.empty())
                return false;
            // XWayland lets in its own user only: root, the tests' and the
            // program's, is let in by that user.
            const std::string let = "DISPLAY=" + XDisplayName +
                                    " setpriv --reuid=65534 --regid=65534 --clear-groups xhost +si:localuser:root"
                                    " >/dev/null 2>&1";
            // The display counts as ready when xhost has succeeded, which also shows that XWayland
            // accepts connections.
            return std::system(let.c_str()) == 0;
        }
        if (kwin) {
            XDisplayName = XWaylandDisplayOf(Pid);
            return !XDisplayName.empty();
        }
        const std::string text = readLog(), named = "Using public X11 display ";
        const auto at = text.find(named);
        // The name ends at a comma, space or newline. Until one of these is in the log the line
        // may be half written, so it is not used yet: ":1," gives ":1", while ":1" at the very end
        // waits.
        const auto end = at == std::string::npos ? at : text.find_first_of(",\n ", at + named.size());
        if (end == std::string::npos)
            return false;
        // The end of the auth file's name varies, hence the pattern. The display is not ready
        // until both the log line and the file are there.
        glob_t g{};
        const std::string pattern = (folder / "runtime" / ".mutter-Xwaylandauth.*").string();
        const bool found = glob(pattern.c_str(), 0, nullptr, &g) == 0 && g.gl_pathc > 0;
        if (found) {
            XDisplayName = text.substr(at + named.size(), end - at - named.size());
            Auth = g.gl_pathv[0];
        }
        globfree(&g);
        return found;
    };
    // Tries at once and then every 100 ms for up to 20 seconds, and gives up early when the
    // compositor has ended.
    for (int64_t until = NowMs() + 20000; NowMs() < until && Running(); SleepMs(100))
        if (ready())
            return;
    // Read before the folder is released. As in TWindowManager, a throw here skips the destructor,
    // so the processes are stopped first.
    const std::string text = readLog();
    Stop(Pid);
    Stop(BusPid, false);
    Folder.reset();
    throw std::runtime_error(program + " on Wayland did not come up: " + text.substr(0, 2000));
}

TWaylandDesktop::~TWaylandDesktop()
{
    Stop(Pid);
    Stop(BusPid, false);
    // This also reaches an XWayland that is not the compositor's child, as with sway.
    StopProcessesOfHome(Folder->Path);
}

bool TWaylandDesktop::Running() { return StillRunning(Pid); }

// A Wayland client looks for the socket named by WAYLAND_DISPLAY inside XDG_RUNTIME_DIR, so the
// two have to be passed together.
std::vector<std::string> TWaylandDesktop::WaylandEnvironment() const
{
    return {"WAYLAND_DISPLAY=" + Socket, "XDG_RUNTIME_DIR=" + (Folder->Path / "runtime").string(),
            "XDG_SESSION_TYPE=wayland"};
}

// Starts the program and returns without waiting for its window. Folder must exist, as it becomes
// the working folder; the output goes to quandor.log there, which each start empties.
TProgram::TProgram(const TXServer& Server, const fs::path& Folder, const std::vector<std::string>& Env,
                   const std::vector<std::string>& Command)
{
    // HOME and the XDG folders in the program's own folder, unless the test
    // gives others.
    // One world every run: the clock's seed is fixed unless the test names
    // another (or an empty one, for the clock's).
    std::vector<std::string> env = {"DISPLAY=" + Server.Name(), "QUANDOR_TEST_CLOCK_SEED=" + std::to_string(DefaultClockSeed),
                                    "HOME=" + Folder.string(),
                                    "XDG_CONFIG_HOME=" + (Folder / ".config").string(),
                                    "XDG_CACHE_HOME=" + (Folder / ".cache").string(),
                                    "XDG_DATA_HOME=" + (Folder / ".local/share").string()};
    if (!Server.Auth().empty())
        env.push_back("XAUTHORITY=" + Server.Auth());
    // The test's entries come last, so that they replace the defaults above when Spawn sets them
    // in order.
    env.insert(env.end(), Env.begin(), Env.end());
    ChildPid = Spawn(Command.empty() ? std::vector<std::string>{QUANDOR_BINARY} : Command, Folder, env,
                     (Folder / "quandor.log").string());
}

// Waits for the error box, confirms it, then presses Escape until the program ends. Returns the
// exit status, or nothing when no box came or the program still runs after the last try.
std::optional<int> BoxThenEsc(TXServer& X, TProgram& P)
{
    auto box = X.WaitWindow("Quandor", 20000);
    // EXPECT_TRUE records the failure but lets the function go on, so the empty result still has
    // to be caught before it is used.
    EXPECT_TRUE(box) << "no error box";
    if (!box)
        return std::nullopt;
    SleepMs(300);
    X.Focus(*box);
    X.XDoTool("key Return");
    std::optional<int> status;
    // A key pressed before the program listens is lost, so Escape is repeated: up to 100 times,
    // with up to 200 ms of waiting after each.
    for (int i = 0; i < 100 && !status; ++i) {
        X.XDoTool("key Escape");
        status = P.WaitExit(200);
    }
    return status;
}

TProgram::~TProgram()
{
    // Running reaps a program that has already ended, so the signal goes to a live child and not
    // to a number used again.
    if (Running()) {
        kill(ChildPid, SIGKILL);
        waitpid(ChildPid, nullptr, 0);
    }
}

bool TProgram::Running()
{
    // An ended child can be reaped once. Its status is kept then, and later calls answer from it.
    if (ExitStatus)
        return false;
    int status = 0;
    if (waitpid(ChildPid, &status, WNOHANG) == ChildPid) {
        // An end by a signal is reported the way shells do it: signal 11 gives 139.
        ExitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return false;
    }
    return true;
}

std::optional<int> TProgram::WaitExit(int Ms)
{
    int64_t until = NowMs() + Ms;
    while (Running() && NowMs() < until)
        SleepMs(10);
    // One more look, for a program that ended after the loop's last check. The result is empty
    // while it still runs, so Ms at 0 serves as a plain query.
    Running();
    return ExitStatus;
}

fs::path MakeTempFolder(const char* Prefix)
{
    std::error_code ec;
    fs::path root = fs::temp_directory_path(ec);
    if (ec)
        root = "/tmp";
    // mkdtemp replaces the six X in place, so it needs a buffer of our own that it can write to.
    // The folder it creates is open to its owner alone.
    std::string pattern = (root / (std::string(Prefix) + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("no temporary folder in " + root.string());
    return pattern;
}

TTempFolder::TTempFolder(const char* Prefix) : Path(MakeTempFolder(Prefix)) {}

TTempFolder::~TTempFolder()
{
    std::error_code ec;
    if (testing::Test::HasFailure()) {
        // Kept for whoever reads the failure: under the build folder, named
        // by the test.
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "unknown";
        // Names of parameterised tests contain slashes, which would make further folders:
        // Suite/Case.Name/0 becomes Suite_Case.Name_0.
        for (char& c : name)
            if (c == '/')
                c = '_';
        const fs::path kept = fs::path(QUANDOR_TEST_LOG_DIR) / name / Path.filename();
        fs::create_directories(kept.parent_path(), ec);
        // A rename works within one file system; across two it fails and the files are copied.
        // After a rename Path no longer exists, so the loop below has nothing to do.
        fs::rename(Path, kept, ec);
        if (ec) {
            fs::copy(Path, kept, fs::copy_options::recursive, ec);
            std::printf("logs kept in %s%s\n", kept.c_str(), ec ? " (in part)" : "");
        } else {
            std::printf("logs kept in %s\n", kept.c_str());
        }
    }
    // A process that is ending may still remove a file of its own in there
    // (a session bus its socket), which ends a pass early.
    for (int i = 0; i < 20 && fs::exists(Path, ec); ++i) {
        fs::remove_all(Path, ec);
        if (ec)
            SleepMs(50);
    }
}

// Folder must exist already. Files that are there from an earlier copy make this throw, as no
// option to overwrite is given.
void CopyShippedMaps(const fs::path& Folder)
{
    fs::copy(fs::path(QUANDOR_SOURCE_DIR) / "Maps", Folder / "Maps", fs::copy_options::recursive);
}

// Counts the pixels of one narrow range of yellow in the lower left quarter of the picture.
// 0xFFEA8C counts, with 255, 234 and 140; white does not, as its green and blue are too high.
// Places beyond the end of Shot are skipped, so an empty shot gives 0.
size_t MessagePixels(const std::vector<uint32_t>& Shot, int Width, int Height)
{
    size_t n = 0;
    for (int y = Height / 2; y < Height; ++y)
        for (int x = 0; x < Width / 2; ++x) {
            const size_t at = static_cast<size_t>(y) * static_cast<size_t>(Width) + static_cast<size_t>(x);
            if (at >= Shot.size())
                continue;
            const uint32_t p = Shot[at];
            const int r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
            n += r >= 250 && g >= 228 && g <= 240 && b >= 132 && b <= 148;
        }
    return n;
}

// The share of pixels that are not exactly equal: 5 of 100 give 0.05. Pictures of different sizes,
// or two empty ones, give 1.0, so that a missing picture does not pass for an equal one.
double Difference(const std::vector<uint32_t>& A, const std::vector<uint32_t>& B)
{
    if (A.size() != B.size() || A.empty())
        return 1.0;
    size_t n = 0;
    for (size_t i = 0; i < A.size(); ++i)
        n += A[i] != B[i];
    return static_cast<double>(n) / static_cast<double>(A.size());
}

// Clears the red byte: 0xFF8040 becomes 0x008040. Pictures that differ in red alone are equal
// afterwards. Shot is a copy, so the caller's picture stays as it was.
std::vector<uint32_t> ViewLines(std::vector<uint32_t> Shot)
{
    for (auto& p : Shot)
        p &= 0x00ffff;
    return Shot;
}

size_t DistinctColours(const std::vector<uint32_t>& Shot)
{
    std::set<uint32_t> s(Shot.begin(), Shot.end());
    return s.size();
}

// Resident memory in kB from the kernel's status file. Returns -1 when the process is gone or has
// no such line.
long ResidentKb(pid_t Pid)
{
    std::ifstream in("/proc/" + std::to_string(Pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// Reads numbers up to the first thing that is not one. A file that does not exist yet gives an
// empty list, so WaitFrames can start before the log is there.
std::vector<int64_t> ReadSwapLog(const fs::path& Log)
{
    std::vector<int64_t> t;
    std::ifstream in(Log);
    int64_t v;
    while (in >> v)
        t.push_back(v);
    return t;
}

// A file that cannot be opened gives an empty string, the same as an empty file. The waiting
// functions use that to ask again.
std::string ReadFileText(const std::filesystem::path& File)
{
    std::ifstream in(File, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool SaidSinceLastF10(const fs::path& Log, const std::string& What, const std::string& Then)
{
    const std::string log = ReadFileText(Log);
    // Searched from the end, so that messages after an earlier press do not count. Without any
    // press the answer is false.
    const size_t f10 = log.rfind(": key down 121 ");
    if (f10 == std::string::npos)
        return false;
    const size_t at = log.find(": " + What, f10);
    // Then has to stand at or after the place where What was found, so the order of the two
    // matters. An empty Then asks for What alone.
    return at != std::string::npos && (Then.empty() || log.find(": " + Then, at) != std::string::npos);
}

// Looks through the whole log each time, so Text that was there before the call counts as well.
bool WaitLog(const std::filesystem::path& Log, const std::string& Text, int Ms)
{
    return WaitFor([&] { return ReadFileText(Log).find(Text) != std::string::npos; }, Ms);
}

// The port is left at 0 in the zeroed address, so the kernel picks a free one, and getsockname
// tells which. Nothing holds it after the return, so it should be used soon.
uint16_t FreeLoopbackPort()
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    close(s);
    return ntohs(a.sin_port);
}

// Returns the pixels as 0xRRGGBB, row by row, so they compare directly with a Screenshot. A file
// that cannot be decoded gives an empty result. Width and Height may be null.
std::vector<uint32_t> DecodePng(const std::filesystem::path& File, int* Width, int* Height)
{
    const std::string bytes = ReadFileText(File);
    int w = 0, h = 0, channels = 0;
    // The last argument asks for three channels whatever the file has, so the loop below can step
    // by 3. The bytes 12 34 56 become 0x123456.
    unsigned char* p = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(bytes.data()),
                                             static_cast<int>(bytes.size()), &w, &h, &channels, 3);
    if (Width)
        *Width = w;
    if (Height)
        *Height = h;
    std::vector<uint32_t> out;
    if (!p)
        return out;
    for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i)
        out.push_back((uint32_t(p[3 * i]) << 16) | (uint32_t(p[3 * i + 1]) << 8) | p[3 * i + 2]);
    stbi_image_free(p);
    return out;
}

// Taken is the number of files seen so far. The function waits for one more, then sets it to the
// new count, so the same variable goes from call to call. Every entry in Folder counts, so it
// should hold nothing but pictures.
std::vector<uint32_t> NewestPicture(const std::filesystem::path& Folder, size_t& Taken)
{
    namespace fs = std::filesystem;
    const size_t want = Taken + 1;
    std::vector<fs::path> files;
    WaitFor([&] {
        files.clear();
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(Folder, ec))
            files.push_back(e.path());
        return files.size() >= want;
    });
    // Taken stays as it was after a failure, so a later call waits for the same picture.
    if (files.size() < want) {
        ADD_FAILURE() << "F12 wrote no picture";
        return {};
    }
    Taken = files.size();
    // The oldest come first, so back() is the newest even when several were added.
    std::sort(files.begin(), files.end(), [](const fs::path& A, const fs::path& B) {
        return fs::last_write_time(A) < fs::last_write_time(B);
    });
    // Filled again on each try. It stays empty when the file cannot be decoded within 5 seconds,
    // so the caller should check for that.
    std::vector<uint32_t> shot;
    // Written whole a moment after the file appears.
    WaitFor([&] { return !(shot = DecodePng(files.back())).empty(); }, 5000);
    return shot;
}
