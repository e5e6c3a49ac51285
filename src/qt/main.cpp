#include "MainU.h"

#include <QApplication>

int main(int /*argc*/, char** argv)
{
    // The program takes no command line: Qt sees only the program's name.
    int Argc = 1;
    QApplication Application(Argc, argv);
    TForm1 Form1;
    Form1.show();
    return Application.exec();
}
