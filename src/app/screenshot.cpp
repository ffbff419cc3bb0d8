// Screenshots: the file's name and folder, the PNG encoding (stb_image_write)
// and the report. The frame is read back in screenshot_gl.cpp.

#include "app/screenshot.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <thread>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>

#include "app/frmgl.h"
#include "common/message.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

std::tm LocalNow()
{
    // localtime returns a pointer to shared storage, so the result is copied at once; if it
    // returns null, a zeroed time stands in.
    std::time_t now = std::time(nullptr);
    const std::tm* local = std::localtime(&now);
    return local ? *local : std::tm{};
}

// Going through char8_t makes the path read the bytes as UTF-8 on every platform, whatever the
// narrow encoding is.
fs::path FromUtf8(const std::string& Text) { return fs::path(std::u8string(Text.begin(), Text.end())); }

std::string ToUtf8(const fs::path& Path)
{
    const std::u8string s = Path.u8string();
    return std::string(s.begin(), s.end());
}

// An Error of 0 means the failed call left no code in errno, so the fallback text is used.
std::string ErrnoReason(int Error, const char* Otherwise)
{
    return Error ? std::generic_category().message(Error) : Otherwise;
}

// The encoder may hand over its output in several pieces, so each is appended to the vector passed
// as Context.
void AppendBytes(void* Context, void* Data, int Size)
{
    auto* out = static_cast<std::vector<uint8_t>*>(Context);
    const auto* bytes = static_cast<const uint8_t*>(Data);
    out->insert(out->end(), bytes, bytes + Size);
}

// Standard error and, for a moment, the caption.
void Report(const TSaveResult& R)
{
    const std::string text = R.Saved ? "Screenshot saved: " + R.Path
                                     : "Screenshot not saved: " + (R.Path.empty() ? "" : R.Path + ": ") + R.Reason;
    std::fprintf(stderr, "quandor: %s\n", text.c_str());
    std::fflush(stderr);
    PlatSetCaption(text.c_str());
    ShowMessage(text);
    ScreenshotCaptionShown = true;
    ScreenshotCaptionSince = PlatTickCount();
}

// The file is encoded and written on a thread of its own, so the game's
// frames go on meanwhile; one picture at a time.
struct TWriter {
    std::thread Thread;
    ~TWriter()
    {
        // Destroying a std::thread that is still joinable ends the program, hence the join.
        // Elsewhere joinable also means that a picture is in progress or not yet reported.
        if (Thread.joinable())
            Thread.join();
    }
} Writer;
std::atomic<bool> WriterDone{false};
TSaveResult WriterResult;

// Call only while Writer.Thread is not joinable: assigning over a running thread ends the program.
// The picture is moved into the thread, so the next frame can be captured without sharing pixels.
void StartWriter(const std::string& Folder, const std::tm& When)
{
    WriterDone = false;
    Writer.Thread = std::thread([Folder, When, picture = std::move(ScreenshotPicture)] {
        WriterResult = WritePicture(Folder, When, picture);
        // The release store pairs with the acquire load in FinishScreenshot, making the plain
        // WriterResult visible once the flag is seen.
        WriterDone.store(true, std::memory_order_release);
    });
    ScreenshotPicture = TPicture{};
}

void JoinWriter()
{
    Writer.Thread.join();
    Report(WriterResult);
}

}  // namespace

bool ScreenshotPending = false;
bool ScreenshotCaptured = false;
TPicture ScreenshotPicture;
bool ScreenshotKeyHeld = false;
bool ScreenshotCaptionShown = false;
uint32_t ScreenshotCaptionSince = 0;
std::tm (*ScreenshotClock)() = LocalNow;

void SaveScreenshot() { ScreenshotPending = true; }

std::string ScreenshotFileName(const std::tm& When, int Number)
{
    char stamp[64];
    // When strftime returns 0 the buffer's contents are unspecified, so it is emptied.
    if (std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H-%M-%S", &When) == 0)
        stamp[0] = '\0';
    std::string name = std::string("Quandor ") + stamp;
    if (Number >= 2)
        name += " (" + std::to_string(Number) + ")";
    return name + ".png";
}

TSaveResult WritePicture(const std::string& Folder, const std::tm& When, const TPicture& Picture)
{
    TSaveResult r;
    const fs::path folder = FromUtf8(Folder);
    // Until a file name is chosen, a failure names the folder.
    r.Path = Folder;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        r.Reason = ec.message();
        return r;
    }
    if (!fs::is_directory(folder, ec)) {
        r.Reason = ec ? ec.message() : std::generic_category().message(ENOTDIR);
        return r;
    }

    // Encoding to memory first means a failed encoding leaves no file behind. Rows are tightly
    // packed: 640 pixels take 1920 bytes.
    std::vector<uint8_t> png;
    if (Picture.Width <= 0 || Picture.Height <= 0 ||
        !stbi_write_png_to_func(AppendBytes, &png, Picture.Width, Picture.Height, 3, Picture.Rgb.data(),
                                Picture.Width * 3)) {
        r.Reason = "the frame could not be encoded";
        return r;
    }

    // The first name no file has yet: a picture never replaces another.
    fs::path file;
    for (int n = 1; n <= 1000 && file.empty(); ++n) {
        fs::path candidate = folder / FromUtf8(ScreenshotFileName(When, n));
        // symlink_status does not follow links, so even a dangling link counts as taken and is not
        // written through. With the plain name and " (2)" present, n stops at 3.
        const bool taken = fs::exists(fs::symlink_status(candidate, ec));
        if (ec && ec != std::errc::no_such_file_or_directory) {
            r.Path = ToUtf8(candidate);
            r.Reason = ec.message();
            return r;
        }
        if (!taken)
            file = candidate;
    }
    if (file.empty()) {
        r.Reason = "every name for this second is taken";
        return r;
    }
    r.Path = ToUtf8(file);

    errno = 0;
    std::FILE* out = PlatOpenFile(r.Path, "wb");
    if (!out) {
        r.Reason = ErrnoReason(errno, "the file could not be made");
        return r;
    }
    errno = 0;
    // errno is kept before fclose can change it. Buffered bytes may reach the disk only at fclose,
    // so a full disk can first show there; either failure removes the partial file.
    const bool written = std::fwrite(png.data(), 1, png.size(), out) == png.size();
    int writeError = written ? 0 : errno;
    errno = 0;
    const bool closed = std::fclose(out) == 0;
    if (!closed && written)
        writeError = errno;
    if (!written || !closed) {
        r.Reason = ErrnoReason(writeError, "the file could not be written");
        fs::remove(file, ec);
        return r;
    }
    r.Saved = true;
    return r;
}

void FinishScreenshot()
{
    // The flag is tested first so that the join does not hold up a frame while the picture is
    // still being encoded.
    if (Writer.Thread.joinable() && WriterDone.load(std::memory_order_acquire))
        JoinWriter();
    // While an earlier picture is still being written, the captured one stays put and a later
    // frame's call picks it up.
    if (ScreenshotCaptured && !Writer.Thread.joinable()) {
        ScreenshotCaptured = false;
        std::string why;
        const std::string folder = PlatPicturesFolder(why);
        TSaveResult r;
        if (ScreenshotPicture.Width <= 0 || ScreenshotPicture.Height <= 0)
            r.Reason = "the window shows no picture";
        else if (folder.empty())
            r.Reason = "no pictures folder is known" + (why.empty() ? "" : " (" + why + ")");
        if (!r.Reason.empty()) {
            ScreenshotPicture = TPicture{};
            Report(r);
            return;
        }
        StartWriter(folder, ScreenshotClock());
        return;
    }
    // Unsigned subtraction survives the tick count's wrap: shown at 4294966296 and now 1500, the
    // difference is 2500, so the caption is restored.
    if (ScreenshotCaptionShown && PlatTickCount() - ScreenshotCaptionSince >= ScreenshotCaptionMs) {
        ScreenshotCaptionShown = false;
        PlatSetCaption(FormCaption);
    }
}

void WaitForScreenshot()
{
    if (Writer.Thread.joinable())
        JoinWriter();
    // A frame that waited for the thread is written too.
    if (ScreenshotCaptured) {
        // With the earlier thread joined, this call either starts a new one or reports a failure
        // without one, so joinable is tested again.
        FinishScreenshot();
        if (Writer.Thread.joinable())
            JoinWriter();
    }
}

void ResetScreenshotGlobals()
{
    // The thread is joined before its shared state is reset, and its result is dropped without a
    // report.
    if (Writer.Thread.joinable())
        Writer.Thread.join();
    ScreenshotPending = false;
    ScreenshotCaptured = false;
    ScreenshotPicture = TPicture{};
    ScreenshotKeyHeld = false;
    ScreenshotCaptionShown = false;
    ScreenshotCaptionSince = 0;
    ScreenshotClock = LocalNow;
}
