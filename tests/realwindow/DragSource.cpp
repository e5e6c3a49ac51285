// A small window that drags one file when pressed, as a file manager does,
// for the real-window tests to drop on Vantrel. Prints "dropped" when the
// target took the file, "refused" when not, and ends a little later.
//
//   vantrel-drag-source FILE
#include <QApplication>
#include <QDrag>
#include <QLabel>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

#include <cstdio>

namespace {

class TDragSource : public QLabel {
public:
    explicit TDragSource(const QString& File) : QLabel(File), FFile(File) {}

protected:
    void mousePressEvent(QMouseEvent* /*Event*/) override
    {
        auto* Data = new QMimeData;
        Data->setUrls({QUrl::fromLocalFile(FFile)});
        auto* Drag = new QDrag(this);
        Drag->setMimeData(Data);
        const Qt::DropAction Done = Drag->exec(Qt::CopyAction);
        std::printf("%s\n", Done == Qt::CopyAction ? "dropped" : "refused");
        std::fflush(stdout);
        // The target reads the file's name from here after the drop: stay
        // a while to give it.
        QTimer::singleShot(3000, [] { QApplication::quit(); });
    }

private:
    QString FFile;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication Application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: vantrel-drag-source FILE\n");
        return 2;
    }
    TDragSource Source(QString::fromLocal8Bit(argv[1]));
    Source.setWindowTitle(QStringLiteral("Drag source"));
    Source.resize(240, 80);
    Source.show();
    return Application.exec();
}
