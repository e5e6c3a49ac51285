#include "MainU.h"

#include <QApplication>
#include <QFile>
#include <QTimer>

int main(int argc, char** argv)
{
    QApplication Application(argc, argv);
    TForm1 Form1;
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
