#include "CommandLine.h"
#include "MainU.h"

#include <QApplication>
#include <QFile>
#include <QThread>
#include <QTimer>

#include <fontconfig/fontconfig.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

namespace {

// Without a display, Qt aborts with a long message about reinstalling the
// application; say what is wrong instead. A platform the user chose
// (QT_QPA_PLATFORM, offscreen say) is Qt's to judge.
bool HasDisplay()
{
    for (const char* Name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        if (const char* Value = std::getenv(Name); Value && *Value)
            return true;
    return false;
}

// fontconfig's configuration, loaded and made the one Qt finds. FcInit
// would load the same, and besides parse every file of the configurations
// one may enable (fontconfig's conf.avail, some fifty XML files) only to
// describe them to fc-conflist, applying none: a third of its time. Where
// a step fails, or the configuration names no cache folder (which FcInit
// mends with a warning), FcInit does it all.
void LoadFontConfiguration()
{
    FcConfig* const Config = FcConfigCreate();
    if (!Config) {
        FcInit();
        return;
    }
    bool Loaded = FcConfigParseAndLoad(Config, nullptr, FcTrue);
    if (Loaded) {
        FcStrList* const CacheFolders = FcConfigGetCacheDirs(Config);
        Loaded = CacheFolders && FcStrListNext(CacheFolders);
        if (CacheFolders)
            FcStrListDone(CacheFolders);
    }
    // Made current, the configuration holds a reference of its own.
    Loaded = Loaded && FcConfigBuildFonts(Config) && FcConfigSetCurrent(Config);
    FcConfigDestroy(Config);
    if (!Loaded)
        FcInit();
}

} // namespace

int main(int argc, char** argv)
{
    // The command line first: --help and --version need no display.
    const TWindowCommandLine Line = ReadWindowCommandLine(argc, argv);
    switch (Line.Action) {
    case TWindowCommandLine::TAction::Help:
        std::fputs(WindowUsage, stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    case TWindowCommandLine::TAction::Version:
        std::fputs(WindowVersion, stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    case TWindowCommandLine::TAction::UsageError:
        std::fprintf(stderr, "vantrel: %s (vantrel --help lists the options)\n", Line.Problem.c_str());
        return 2;
    case TWindowCommandLine::TAction::Run:
        break;
    }
    if (!HasDisplay()) {
        std::fputs("vantrel: no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set)\n",
                   stderr);
        return 1;
    }
    // What the window needs before it shows and that needs no display is
    // done on another processor while Qt connects to the display and loads
    // its plugins: fontconfig's configuration, read (its XML would hold up
    // the first text Qt measures by milliseconds).
    // Qt takes the first thread that makes a QObject, or asks for its
    // QThread, for the main thread: the one whose event loop the X
    // connection's reader wakes when events come. Had the thread below made
    // one first (as it did when it decoded the pictures, this one waiting
    // for a processor meanwhile), the reader would wake a thread long gone,
    // and the window would leave its X events unread (no key taken, nothing
    // redrawn) until something else woke this thread. So this thread makes
    // itself known to Qt before it starts another; QApplication asks the
    // same a moment later, so this costs nothing.
    static_cast<void>(QThread::currentThread());
    std::thread Ahead;
    try {
        Ahead = std::thread(LoadFontConfiguration);
    } catch (const std::system_error&) {
        // No thread to be had (a limit on processes, say): the same work,
        // before Qt's.
        LoadFontConfiguration();
    }
    // Qt is handed no option of the command line: the window takes its
    // own alone, and Qt's settings come from its environment variables
    // (QT_QPA_PLATFORM, QT_SCALE_FACTOR...).
    int QtArgc = 1;
    QApplication Application(QtArgc, argv);
    if (Ahead.joinable())
        Ahead.join();
    TForm1 Form1;
    Form1.show();
    // A file named on the command line (the file manager's "Open with")
    // loads once the window shows, as Get functions would load it.
    if (!Line.File.empty())
        QTimer::singleShot(0, &Form1, [&Form1, FileName = Line.File] { Form1.MainForm.OpenFile(FileName); });
    return Application.exec();
}
