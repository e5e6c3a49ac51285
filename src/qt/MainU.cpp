#include "MainU.h"

#include "DllTools.h"
#include "platform/Windows.h"
#include "ui_MainU.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCompleter>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMessageBox>
#include <QScreen>
#include <QScrollBar>
#include <QTableView>
#include <QToolButton>
#include <QUrl>

#include <algorithm>
#include <functional>

std::string SearchText;

namespace {

const QString AppTitle = QStringLiteral("Vantrel - v1.0");

// Rows reach the view in batches of this many during a load.
constexpr std::size_t kPublishEvery = 1 << 16;


// Places a dialog in the middle of the screen its owner is on. Owned, the
// dialog stays above its window and the window manager gives it the keys.
void CentreOnScreen(QDialog& Dialog, const QWidget& Owner)
{
    Dialog.adjustSize();
    if (const QScreen* Screen = Owner.screen())
        Dialog.move(Screen->availableGeometry().center() - Dialog.rect().center());
}

} // namespace

void InitVantrelResources()
{
    Q_INIT_RESOURCE(vantrel);
}

TForm1::TForm1(QWidget* Parent) : QWidget(Parent), FUi(std::make_unique<Ui::TForm1>())
{
    InitVantrelResources();
    FUi->setupUi(this);
    move(192, 103);
    ToolBar1 = FUi->ToolBar1;
    ToolButton1 = FUi->ToolButton1;
    ToolButton6 = FUi->ToolButton6;
    ToolButton8 = FUi->ToolButton8;
    ToolButton3 = FUi->ToolButton3;
    ToolButton5 = FUi->ToolButton5;
    ListView = FUi->ListView;

    QPalette Colours = palette();
    Colours.setColor(QPalette::Window, Colours.color(QPalette::Button));
    setPalette(Colours);

    for (const char* Picture : {":/images/getfunctions.svg", ":/images/find.svg", ":/images/next.svg",
                                ":/images/about.svg", ":/images/exit.svg"})
        ImageList1.append(QIcon(QString::fromLatin1(Picture)));
    ToolButton1->setIcon(ImageList1[0]);
    ToolButton6->setIcon(ImageList1[1]);
    ToolButton8->setIcon(ImageList1[2]);
    ToolButton3->setIcon(ImageList1[3]);
    ToolButton5->setIcon(ImageList1[4]);
    connect(ToolButton1, &QToolButton::clicked, this, &TForm1::Button1Click);
    connect(ToolButton6, &QToolButton::clicked, this, &TForm1::ToolButton6Click);
    connect(ToolButton8, &QToolButton::clicked, this, &TForm1::ToolButton8Click);
    connect(ToolButton3, &QToolButton::clicked, this, &TForm1::ToolButton2Click);
    connect(ToolButton5, &QToolButton::clicked, this, &TForm1::ToolButton5Click);

    Rows = new TExportRowsModel(this);
    ListView->setModel(Rows);
    QHeaderView* Header = ListView->horizontalHeader();
    Header->setSectionsClickable(false);
    Header->setSectionsMovable(false);
    Header->setSortIndicatorShown(false);
    Header->setStretchLastSection(false);
    // 60 pixels hold eight digits in the 8-point MS Sans Serif of the
    // layout; the font that stands in for it here may be wider, and the
    // address must never be cut short.
    const int AddressNeeds = ListView->fontMetrics().horizontalAdvance(QStringLiteral("DDDDDDDD")) + 12;
    ListView->setColumnWidth(TExportRowsModel::ColAddress,
                             std::max(ExportColumns[TExportRowsModel::ColAddress].Width, AddressNeeds));
    ListView->setColumnWidth(TExportRowsModel::ColIndex, ExportColumns[TExportRowsModel::ColIndex].Width);
    ListView->setColumnWidth(TExportRowsModel::ColName, ExportColumns[TExportRowsModel::ColName].Width);
    // One fixed height for every row: the view never measures rows.
    QHeaderView* RowHeader = ListView->verticalHeader();
    RowHeader->setSectionResizeMode(QHeaderView::Fixed);
    RowHeader->setDefaultSectionSize(ListView->fontMetrics().height() + 4);
    RowHeader->setMinimumSectionSize(ListView->fontMetrics().height() + 4);

    // Copying: Ctrl+C on the list, and its context menu.
    CopyRowAction = new QAction(QStringLiteral("&Copy"), ListView);
    CopyRowAction->setShortcut(QKeySequence::Copy);
    CopyRowAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    ListView->addAction(CopyRowAction);
    CopyNameAction = new QAction(QStringLiteral("Copy &name"), ListView);
    CopyUndecoratedNameAction = new QAction(QStringLiteral("Copy &undecorated name"), ListView);
    connect(CopyRowAction, &QAction::triggered, this, &TForm1::CopyRowClick);
    connect(CopyNameAction, &QAction::triggered, this, &TForm1::CopyNameClick);
    connect(CopyUndecoratedNameAction, &QAction::triggered, this, &TForm1::CopyUndecoratedNameClick);
    // The view takes Ctrl+C for itself, to copy one cell: the row is
    // copied instead.
    ListView->installEventFilter(this);
    ListView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ListView, &QWidget::customContextMenuRequested, this, &TForm1::ListViewContextPopup);
    setAcceptDrops(true);

    OpenDialog = new QFileDialog(this);
    OpenDialog->setObjectName(QStringLiteral("OpenDialog"));
    OpenDialog->setWindowTitle(QStringLiteral("Select DLL"));
    OpenDialog->setNameFilter(QStringLiteral("DLL files (*.dll)"));
    OpenDialog->setAcceptMode(QFileDialog::AcceptOpen);
    OpenDialog->setFileMode(QFileDialog::AnyFile);
    OpenDialog->setOption(QFileDialog::DontUseNativeDialog);
    OpenDialog->setSizeGripEnabled(true);

    FormCreate();
}

TForm1::~TForm1() = default;

void TForm1::FormCreate()
{
    QCoreApplication::setApplicationName(AppTitle);
    setWindowTitle(AppTitle);
    OpenDialog->setDirectory(QString::fromLocal8Bit(GetSystemDir()));
}

std::string TForm1::GetSystemDir() const
{
    char Buffer[256] = {};
    GetSystemDirectoryA(Buffer, sizeof Buffer);
    return std::string(Buffer);
}

bool TForm1::AddExportItem(const std::string& Name, std::int32_t Index, std::uintptr_t Address)
{
    Rows->Append(Name, Index, static_cast<std::uint32_t>(Address));
    if (Rows->Count() % kPublishEvery == 0)
        Rows->Publish();
    return true;
}

void TForm1::Button1Click()
{
    const int Answer = OpenDialog->exec();
    // A name typed into the dialog can leave its completion list open, and
    // an open pop-up takes the next key press: close it with the dialog.
    for (QCompleter* Completer : OpenDialog->findChildren<QCompleter*>())
        if (Completer->popup())
            Completer->popup()->hide();
    if (Answer != QDialog::Accepted)
        return;
    const QString FileName = OpenDialog->selectedFiles().value(0);
    OpenDialog->selectFile(FileName);
    OpenDll(FileName);
}

void TForm1::OpenDll(const QString& FileName)
{
    try {
        Rows->Clear();
        // The names of a real DLL add up to no more than its file.
        if (const QFileInfo File(FileName); File.exists())
            Rows->LimitNames(static_cast<std::uint64_t>(File.size()));
        ListDLLExports(QFile::encodeName(FileName).toStdString(),
                       std::bind_front(&TForm1::AddExportItem, this));
        Rows->Publish();
        setWindowTitle(QStringLiteral("Vantrel - %1").arg(FileName));
    } catch (...) {
        Rows->Publish();
        setWindowTitle(AppTitle);
        ShowMessage(QStringLiteral("Can't open the dll file"));
    }
}

void TForm1::ToolButton6Click()
{
    if (Rows->Count() == 0)
        return;
    QInputDialog Input(this);
    Input.setWindowTitle(QStringLiteral("Vantrel"));
    Input.setLabelText(QStringLiteral("Find text :"));
    Input.setInputMode(QInputDialog::TextInput);
    Input.setTextValue(QString());
    Input.setOkButtonText(QStringLiteral("OK"));
    Input.setCancelButtonText(QStringLiteral("Cancel"));
    if (QLineEdit* Edit = Input.findChild<QLineEdit*>())
        Edit->setMaxLength(255);
    CentreOnScreen(Input, *this);
    SearchText = Input.exec() == QDialog::Accepted ? Input.textValue().toLocal8Bit().toStdString() : std::string();
    if (SearchText.empty())
        return;
    SearchText = LowerAZ(SearchText);
    if (!FindFrom(0))
        ShowMessage(QStringLiteral("The text was not found"));
}

void TForm1::ToolButton8Click()
{
    if (SearchText.empty())
        return;
    if (!FindFrom(NextSearchStart(SelectedRow())))
        ShowMessage(QStringLiteral("The text was not found"));
}

long long TForm1::FindRow(std::size_t From) const
{
    return Rows->Rows().FindLowered(SearchText, From);
}

bool TForm1::FindFrom(std::size_t From)
{
    const long long Row = FindRow(From);
    if (Row < 0)
        return false;
    RevealRow(static_cast<std::size_t>(Row));
    return true;
}

void TForm1::RevealRow(std::size_t Row)
{
    const QModelIndex Index = Rows->index(static_cast<int>(Row), 0);
    ListView->scrollTo(Index, QAbstractItemView::PositionAtTop);
    ListView->horizontalScrollBar()->setValue(0);
    // Only the selection moves; the focused row stays where it was.
    ListView->selectionModel()->select(Index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

bool TForm1::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched == ListView && Event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(Event)->matches(QKeySequence::Copy)) {
        CopyRowClick();
        return true;
    }
    return QWidget::eventFilter(Watched, Event);
}

long long TForm1::SelectedRow() const
{
    const QModelIndexList Selected = ListView->selectionModel()->selectedRows();
    return Selected.isEmpty() ? -1 : Selected.first().row();
}

void TForm1::CopyRowClick()
{
    if (const long long Row = SelectedRow(); Row >= 0)
        QGuiApplication::clipboard()->setText(
            QString::fromStdString(CopiedRowText(Rows->Rows(), static_cast<std::size_t>(Row), Utf8CharLength)));
}

void TForm1::CopyNameClick()
{
    if (const long long Row = SelectedRow(); Row >= 0)
        QGuiApplication::clipboard()->setText(TExportRowsModel::NameText(Rows->Name(static_cast<std::size_t>(Row))));
}

void TForm1::CopyUndecoratedNameClick()
{
    if (const long long Row = SelectedRow(); Row >= 0) {
        const QString Text = TExportRowsModel::UndecoratedText(Rows->Name(static_cast<std::size_t>(Row)));
        if (!Text.isEmpty())
            QGuiApplication::clipboard()->setText(Text);
    }
}

void TForm1::ListViewContextPopup(const QPoint& At)
{
    // The row under the pointer becomes the selected one, as a click would.
    const QModelIndex Under = ListView->indexAt(At);
    if (Under.isValid())
        ListView->selectionModel()->select(Under, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    const long long Row = SelectedRow();
    if (Row < 0)
        return;
    CopyUndecoratedNameAction->setEnabled(
        !TExportRowsModel::UndecoratedText(Rows->Name(static_cast<std::size_t>(Row))).isEmpty());
    QMenu Menu(this);
    Menu.addAction(CopyRowAction);
    Menu.addAction(CopyNameAction);
    Menu.addAction(CopyUndecoratedNameAction);
    Menu.exec(ListView->viewport()->mapToGlobal(At));
}

QString TForm1::DroppedFile(const QMimeData* Data)
{
    if (!Data || !Data->hasUrls() || Data->urls().size() != 1 || !Data->urls().first().isLocalFile())
        return {};
    return Data->urls().first().toLocalFile();
}

void TForm1::dragEnterEvent(QDragEnterEvent* Event)
{
    if (!DroppedFile(Event->mimeData()).isEmpty())
        Event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* Event)
{
    const QString FileName = DroppedFile(Event->mimeData());
    if (FileName.isEmpty())
        return;
    Event->acceptProposedAction();
    // The file dialog opens on the dropped file next time, as if chosen there.
    OpenDialog->setDirectory(QFileInfo(FileName).absolutePath());
    OpenDialog->selectFile(FileName);
    OpenDll(FileName);
}

void TForm1::ToolButton2Click()
{
    QMessageBox About(QMessageBox::Information, QStringLiteral("Information"),
                      QStringLiteral("Programmer: The Vantrel developers\r\n"
                                     "Country: The Internet\r\n"
                                     "E-mail: vantrel@example.org"),
                      QMessageBox::Ok, this);
    CentreOnScreen(About, *this);
    About.exec();
}

void TForm1::ToolButton5Click()
{
    close();
}

void TForm1::ShowMessage(const QString& Text)
{
    QMessageBox Box(QMessageBox::NoIcon, QCoreApplication::applicationName(), Text, QMessageBox::Ok, this);
    CentreOnScreen(Box, *this);
    Box.exec();
}
