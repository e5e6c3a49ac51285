// The least a Qt window costs to start: an application and one empty
// widget of the main window's size, shown. What the window's start is
// measured against.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication Application(argc, argv);
    QWidget Window;
    Window.resize(576, 437);
    Window.setWindowTitle(QStringLiteral("Minimal"));
    Window.show();
    return Application.exec();
}
