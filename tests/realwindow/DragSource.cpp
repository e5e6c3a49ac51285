// A small window that drags one file when pressed, as a file manager does,
// for the real-window tests to drop on Vantrel. It says on its standard
// output, a line each, what the test waits for: "dragging" once the drag
// runs, "accepted" or "ignored" as the window under the pointer answers
// it, then "dropped" when the target took the file or "refused" when not.
// It stays until it is ended: the target may still ask it for the file's
// name after the drop.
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

void Say(const char* What)
{
    std::printf("%s\n", What);
    std::fflush(stdout);
}

class TDragSource : public QLabel {
public:
    explicit TDragSource(const QString& File) : QLabel(File), FFile(File) {}

protected:
    void mousePressEvent(QMouseEvent* /*Event*/) override
    {
        if (FDragged)
            return;
        FDragged = true;
        auto* Data = new QMimeData;
        Data->setUrls({QUrl::fromLocalFile(FFile)});
        auto* Drag = new QDrag(this);
        Drag->setMimeData(Data);
        QObject::connect(Drag, &QDrag::actionChanged,
                         [](Qt::DropAction Action) { Say(Action == Qt::CopyAction ? "accepted" : "ignored"); });
        // Runs in the drag's own event loop, once the drag has started.
        QTimer::singleShot(0, [] { Say("dragging"); });
        const Qt::DropAction Done = Drag->exec(Qt::CopyAction);
        Say(Done == Qt::CopyAction ? "dropped" : "refused");
    }

private:
    QString FFile;
    bool FDragged = false;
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
