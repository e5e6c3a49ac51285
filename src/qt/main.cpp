#include "MainU.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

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

int main(int /*argc*/, char** argv)
{
    if (!HasDisplay()) {
        std::fputs("vantrel: no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set)\n",
                   stderr);
        return 1;
    }
    // The program takes no command line: Qt sees only the program's name.
    int Argc = 1;
    QApplication Application(Argc, argv);
    TForm1 Form1;
    Form1.show();
    return Application.exec();
}
