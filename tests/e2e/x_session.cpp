#include "e2e/x_session.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <zlib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

void SleepMs(int Ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(Ms));
}

int64_t NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

namespace {

pid_t Spawn(const std::vector<std::string>& Argv, const fs::path& Folder, const std::vector<std::string>& Env,
            const std::string& Log)
{
    pid_t pid = fork();
    if (pid == 0) {
        if (!Folder.empty() && chdir(Folder.c_str()) != 0)
            _exit(126);
        for (const auto& e : Env)
            putenv(const_cast<char*>(e.c_str()));
        int fd = open(Log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
            close(fd);
        }
        int null = open("/dev/null", O_RDONLY);
        if (null >= 0)
            dup2(null, 0);
        std::vector<char*> args;
        for (const auto& a : Argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    return pid;
}

std::string WindowName(Display* D, Window W)
{
    Atom utf8 = XInternAtom(D, "UTF8_STRING", False);
    Atom netName = XInternAtom(D, "_NET_WM_NAME", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string name;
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

void Collect(Display* D, Window W, const std::string& Title, std::vector<Window>& Out)
{
    Window root, parent, *children = nullptr;
    unsigned n = 0;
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

int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }

}  // namespace

TXServer::TXServer(int Width, int Height) : ScreenW(Width), ScreenH(Height)
{
    XSetErrorHandler(IgnoreXErrors);
    for (int n = 70 + getpid() % 50; n < 400; ++n) {
        if (fs::exists("/tmp/.X" + std::to_string(n) + "-lock") ||
            fs::exists("/tmp/.X11-unix/X" + std::to_string(n)))
            continue;
        DisplayName = ":" + std::to_string(n);
        std::string screen = std::to_string(Width) + "x" + std::to_string(Height) + "x24";
        ServerPid = Spawn({"Xvfb", DisplayName, "-screen", "0", screen, "-nolisten", "tcp", "-wr", "-noreset"}, {},
                          {}, "/tmp/quandor-xvfb" + std::to_string(n) + ".log");
        int64_t until = NowMs() + 10000;
        while (NowMs() < until) {
            int status;
            if (waitpid(ServerPid, &status, WNOHANG) == ServerPid) {
                ServerPid = -1;
                break;
            }
            if ((Dpy = XOpenDisplay(DisplayName.c_str())))
                return;
            SleepMs(50);
        }
        if (ServerPid > 0) {
            kill(ServerPid, SIGTERM);
            waitpid(ServerPid, nullptr, 0);
            ServerPid = -1;
        }
    }
    throw std::runtime_error("could not start Xvfb");
}

TXServer::~TXServer()
{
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

TRect TXServer::Geometry(Window W)
{
    XWindowAttributes a{};
    XGetWindowAttributes(Dpy, W, &a);
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(Dpy, W, DefaultRootWindow(Dpy), 0, 0, &x, &y, &child);
    return {x, y, a.width, a.height};
}

TRect TXServer::OuterGeometry(Window W)
{
    Window top = W;
    for (;;) {
        Window root, parent, *children = nullptr;
        unsigned n = 0;
        if (!XQueryTree(Dpy, top, &root, &parent, &children, &n))
            break;
        if (children)
            XFree(children);
        if (parent == root || parent == None)
            break;
        top = parent;
    }
    XWindowAttributes a{};
    XGetWindowAttributes(Dpy, top, &a);
    return {a.x, a.y, a.width + 2 * a.border_width, a.height + 2 * a.border_width};
}

bool TXServer::Viewable(Window W)
{
    XWindowAttributes a{};
    return XGetWindowAttributes(Dpy, W, &a) && a.map_state == IsViewable;
}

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

namespace {

void PutBig32(std::string& Out, uint32_t V)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        Out.push_back(static_cast<char>(V >> shift));
}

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
    // RGB rows, each after a filter byte of 0, deflated: the smallest PNG.
    auto shot = Screenshot();
    std::string raw;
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
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
              static_cast<uLong>(raw.size()), 9);
    packed.resize(size);
    std::string header;
    PutBig32(header, static_cast<uint32_t>(ScreenW));
    PutBig32(header, static_cast<uint32_t>(ScreenH));
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, no interlace
    std::ofstream out(Path, std::ios::binary);
    out << "\x89PNG\r\n\x1a\n";
    PngChunk(out, "IHDR", header);
    PngChunk(out, "IDAT", packed);
    PngChunk(out, "IEND", "");
}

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
    XSync(Dpy, False);
}

void TXServer::MovePointer(int X, int Y)
{
    XWarpPointer(Dpy, None, DefaultRootWindow(Dpy), 0, 0, 0, 0, X, Y);
    XSync(Dpy, False);
}

int TXServer::XDoTool(const std::string& Args)
{
    std::string cmd = "DISPLAY=" + DisplayName + " xdotool " + Args + " >/dev/null 2>&1";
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
    return w != None && read(w) == w;
}

}  // namespace

TWindowManager::TWindowManager(TXServer& Server)
{
    char pattern[] = "/tmp/quandor-wm-XXXXXX";
    ConfigFolder = mkdtemp(pattern);
    // Our own configuration, so nothing of the machine's or the user's counts.
    std::ofstream(ConfigFolder / "rc.xml") << "<?xml version=\"1.0\"?>\n"
                                              "<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n"
                                              "  <desktops><number>1</number></desktops>\n"
                                              "</openbox_config>\n";
    Pid = Spawn({"openbox", "--sm-disable", "--config-file", (ConfigFolder / "rc.xml").string()}, ConfigFolder,
                {"DISPLAY=" + Server.Name(), "HOME=" + ConfigFolder.string(),
                 "XDG_CONFIG_HOME=" + ConfigFolder.string(), "XDG_CACHE_HOME=" + ConfigFolder.string()},
                (ConfigFolder / "openbox.log").string());
    int64_t until = NowMs() + 10000;
    while (NowMs() < until) {
        if (!Running())
            break;
        if (WindowManagerActive(Server.X()))
            return;
        SleepMs(50);
    }
    if (Running()) {
        kill(Pid, SIGTERM);
        waitpid(Pid, nullptr, 0);
    }
    std::error_code ec;
    fs::remove_all(ConfigFolder, ec);
    throw std::runtime_error("openbox did not start managing the display");
}

TWindowManager::~TWindowManager()
{
    if (Running()) {
        kill(Pid, SIGTERM);
        waitpid(Pid, nullptr, 0);
    }
    std::error_code ec;
    fs::remove_all(ConfigFolder, ec);
}

bool TWindowManager::Running()
{
    if (Pid <= 0)
        return false;
    int status = 0;
    if (waitpid(Pid, &status, WNOHANG) == Pid) {
        Pid = -1;
        return false;
    }
    return true;
}

TProgram::TProgram(const TXServer& Server, const fs::path& Folder, const std::vector<std::string>& Env,
                   const std::vector<std::string>& Command)
{
    std::vector<std::string> env = {"DISPLAY=" + Server.Name()};
    env.insert(env.end(), Env.begin(), Env.end());
    ChildPid = Spawn(Command.empty() ? std::vector<std::string>{QUANDOR_BINARY} : Command, Folder, env,
                     (Folder / "quandor.log").string());
}

TProgram::~TProgram()
{
    if (Running()) {
        kill(ChildPid, SIGKILL);
        waitpid(ChildPid, nullptr, 0);
    }
}

bool TProgram::Running()
{
    if (ExitStatus)
        return false;
    int status = 0;
    if (waitpid(ChildPid, &status, WNOHANG) == ChildPid) {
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
    Running();
    return ExitStatus;
}

TTempFolder::TTempFolder()
{
    char pattern[] = "/tmp/quandor-e2e-XXXXXX";
    Path = mkdtemp(pattern);
}

TTempFolder::~TTempFolder()
{
    std::error_code ec;
    fs::remove_all(Path, ec);
}

void CopyShippedMaps(const fs::path& Folder)
{
    fs::copy(fs::path(QUANDOR_SOURCE_DIR) / "Maps", Folder / "Maps", fs::copy_options::recursive);
}

double Difference(const std::vector<uint32_t>& A, const std::vector<uint32_t>& B)
{
    if (A.size() != B.size() || A.empty())
        return 1.0;
    size_t n = 0;
    for (size_t i = 0; i < A.size(); ++i)
        n += A[i] != B[i];
    return static_cast<double>(n) / static_cast<double>(A.size());
}

size_t DistinctColours(const std::vector<uint32_t>& Shot)
{
    std::set<uint32_t> s(Shot.begin(), Shot.end());
    return s.size();
}

long ResidentKb(pid_t Pid)
{
    std::ifstream in("/proc/" + std::to_string(Pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

std::vector<int64_t> ReadSwapLog(const fs::path& Log)
{
    std::vector<int64_t> t;
    std::ifstream in(Log);
    int64_t v;
    while (in >> v)
        t.push_back(v);
    return t;
}
