#include "MainU.h"

#include <QApplication>
#include <QFile>
#include <QTimer>

#include <fontconfig/fontconfig.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <utility>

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

} // namespace

int main(int argc, char** argv)
{
    if (!HasDisplay()) {
        std::fputs("vantrel: no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set)\n",
                   stderr);
        return 1;
    }
    // What the window needs before it shows and that needs no display is
    // done on another processor while Qt connects to the display and loads
    // its plugins: fontconfig's configuration, read (its XML would hold up
    // the first text Qt measures by milliseconds), and the pictures, decoded.
    TFormPictures Pictures;
    const auto Prepare = [&Pictures] {
        FcInit();
        Pictures = TForm1::DecodePictures();
    };
    std::thread Ahead;
    try {
        Ahead = std::thread(Prepare);
    } catch (const std::system_error&) {
        // No thread to be had (a limit on processes, say): the same work,
        // before Qt's.
        Prepare();
    }
    QApplication Application(argc, argv);
    if (Ahead.joinable())
        Ahead.join();
    TForm1 Form1(std::move(Pictures));
    Form1.show();
    // A file named on the command line (the file manager's "Open with")
    // loads once the window shows, as Get functions would load it. Qt has
    // taken its own options out of argv by now.
    if (argc > 1) {
        const std::string FileName = argv[1];
        QTimer::singleShot(0, &Form1, [&Form1, FileName] { Form1.MainForm.OpenFile(FileName); });
    }
    return Application.exec();
}
