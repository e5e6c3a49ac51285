#include "MainU.h"

#include "FileIcons.h"
#include "Pictures.h"
#include "WindowPlacement.h"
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
#include <QGridLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMessageBox>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QTableView>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QWindow>

namespace {

// Places a dialog in the middle of the screen its owner is on. Owned, the
// dialog stays above its window and the window manager gives it the keys.
void CentreOnScreen(QDialog& Dialog, const QWidget& Owner)
{
    Dialog.adjustSize();
    if (const QScreen* Screen = Owner.screen())
        Dialog.move(Screen->availableGeometry().center() - Dialog.rect().center());
}

// A message box sizes itself to its text, and the window manager cuts a
// longer caption short: leave room for the caption and the title bar's
// buttons, in a font that may be larger than the box's.
void MakeRoomForCaption(QMessageBox& Box)
{
    const int Needed = Box.fontMetrics().horizontalAdvance(Box.windowTitle()) * 3 / 2 + 120;
    if (auto* Grid = qobject_cast<QGridLayout*>(Box.layout()))
        Grid->addItem(new QSpacerItem(Needed, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), Grid->rowCount(), 0, 1,
                      Grid->columnCount());
}

QString Text(const std::string& Bytes)
{
    return QString::fromLocal8Bit(Bytes);
}

// The list's header, sizing its titles in the font it draws them in.
// QHeaderView measures them in bold, for the highlighted sections, which
// this list never has: a second font that costs the start a FreeType face
// and its text shaping before the window shows.
class TListHeader : public QHeaderView {
public:
    using QHeaderView::QHeaderView;

protected:
    QSize sectionSizeFromContents(int Section) const override
    {
        ensurePolished();
        QStyleOptionHeader Option;
        initStyleOption(&Option);
        initStyleOptionForIndex(&Option, Section);
        return style()->sizeFromContents(QStyle::CT_HeaderSection, &Option, QSize(), this);
    }
};

// The keys people reach for besides Alt with a button's letter: Ctrl+O
// Get functions, Ctrl+F Find, F3 Next, Ctrl+Q Exit, anywhere in the window.
void AddCommandKeys(TForm1& Form)
{
    const std::pair<QKeySequence, void (TForm1::*)()> Keys[] = {
        {QKeySequence(Qt::CTRL | Qt::Key_O), &TForm1::Button1Click},
        {QKeySequence(Qt::CTRL | Qt::Key_F), &TForm1::ToolButton6Click},
        {QKeySequence(Qt::Key_F3), &TForm1::ToolButton8Click},
        {QKeySequence(Qt::CTRL | Qt::Key_Q), &TForm1::ToolButton5Click},
    };
    for (const auto& [Sequence, Command] : Keys)
        QObject::connect(new QShortcut(Sequence, &Form), &QShortcut::activated, &Form, Command);
}

// The window's usual place, client size and minimum, at Qt's scale.
constexpr int kLeft = 192, kTop = 103, kWidth = 576, kHeight = 437;

// Places Form at its usual place and size where its screen's available
// area holds them with Frame, the window manager's frame, around them;
// else within that area, with a minimum no larger than it.
void FitToScreen(QWidget& Form, const QMargins& Frame)
{
    const QScreen* Screen = Form.screen();
    if (!Screen)
        return;
    QRect Free = Screen->availableGeometry();
    // At a scale of 1.5 a pixel of Qt's is a pixel and a half of the
    // screen's, and the frame's edges round either way: keep one clear.
    if (const qreal Ratio = Form.devicePixelRatioF(); Ratio != static_cast<int>(Ratio))
        Free.adjust(0, 0, -1, -1);
    const int FrameWidth = Frame.left() + Frame.right(), FrameHeight = Frame.top() + Frame.bottom();
    const TWindowPlacement Placement =
        PlaceWindow({kLeft, kTop, kWidth + FrameWidth, kHeight + FrameHeight}, kWidth + FrameWidth,
                    kHeight + FrameHeight, {Free.x(), Free.y(), Free.width(), Free.height()});
    Form.setMinimumSize(Placement.MinWidth - FrameWidth, Placement.MinHeight - FrameHeight);
    Form.resize(Placement.Window.Width - FrameWidth, Placement.Window.Height - FrameHeight);
    // A window's position is its frame's.
    Form.move(Placement.Window.Left, Placement.Window.Top);
}

// The window manager's frame is known once the window shows; until then
// the window is placed with a frame of the style's title bar and edges.
// Shown, it is placed again with the frame it has, once: where the guess
// was right, or nothing had to be moved, that changes nothing.
class TFrameFit : public QObject {
public:
    explicit TFrameFit(QWidget& Form) : QObject(&Form)
    {
        const QStyle& Style = *Form.style();
        const int Edge = Style.pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, &Form);
        FitToScreen(Form, {Edge, Style.pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &Form) + Edge, Edge, Edge});
        Form.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        auto& Form = static_cast<QWidget&>(*Watched);
        const QEvent::Type Type = Event->type();
        if ((Type == QEvent::Move || Type == QEvent::Resize || Type == QEvent::Show) && Form.isVisible() &&
            Form.windowHandle() && !Form.windowHandle()->frameMargins().isNull()) {
            Form.removeEventFilter(this);
            FitToScreen(Form, Form.windowHandle()->frameMargins());
            deleteLater();
        }
        return false;
    }
};

// Selectable, the status line's text is laid out as a document, which costs
// the start milliseconds before the window can show. Until the window is
// first exposed it is plain text, of the same size; it is made selectable
// as the window is exposed, before anything of it is drawn.
class TSelectableOnceExposed : public QObject {
public:
    TSelectableOnceExposed(QWidget& Form, QLabel& Label)
        : QObject(&Form), FForm(Form), FLabel(Label), FFlags(Label.textInteractionFlags())
    {
        Label.setTextInteractionFlags(Qt::NoTextInteraction);
        Form.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        QWindow* const Window = FForm.windowHandle();
        if (Watched == &FForm && Event->type() == QEvent::Show && Window) {
            FForm.removeEventFilter(this);
            Window->installEventFilter(this);
        } else if (Watched == Window && Event->type() == QEvent::Expose && Window->isExposed()) {
            Window->removeEventFilter(this);
            FLabel.setTextInteractionFlags(FFlags);
            // Laid out again now, should the document's size differ.
            if (QLayout* const Layout = FForm.layout())
                Layout->activate();
            deleteLater();
        }
        return false;
    }

private:
    QWidget& FForm;
    QLabel& FLabel;
    const Qt::TextInteractionFlags FFlags;
};

} // namespace

TForm1::TForm1(QWidget* Parent) : QWidget(Parent), FUi(std::make_unique<Ui::TForm1>())
{
    Q_INIT_RESOURCE(vantrel);
    FUi->setupUi(this);
    new TFrameFit(*this);
    ToolBar1 = FUi->ToolBar1;
    ToolButton1 = FUi->ToolButton1;
    ToolButton6 = FUi->ToolButton6;
    ToolButton8 = FUi->ToolButton8;
    ToolButton3 = FUi->ToolButton3;
    ToolButton5 = FUi->ToolButton5;
    ListView = FUi->ListView;
    StatusLine = FUi->StatusLine;
    ListView->setAccessibleName(QStringLiteral("Exports"));

    QPalette Colours = palette();
    Colours.setColor(QPalette::Window, Colours.color(QPalette::Button));
    setPalette(Colours);

    // The window's icon, at the sizes a desktop shows it; the buttons' at
    // 1, 1.5 and 2 times their 32 pixels.
    setWindowIcon(ResourceIcon("eye", {16, 24, 32, 48, 64}));
    for (const char* const Button : {"getfunctions", "find", "next", "about", "exit"})
        ImageList1.append(ResourceIcon(Button, {32, 48, 64}));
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
    AddCommandKeys(*this);

    // The header first: it sizes its titles when the model comes.
    auto* const Header = new TListHeader(Qt::Horizontal, ListView);
    Header->setHighlightSections(ListView->horizontalHeader()->highlightSections());
    ListView->setHorizontalHeader(Header);
    Rows = new TExportRowsModel(MainForm, this);
    ListView->setModel(Rows);
    Header->setSectionsClickable(false);
    Header->setSectionsMovable(false);
    Header->setSortIndicatorShown(false);
    Header->setStretchLastSection(false);
    ListView->setColumnWidth(kAddressColumn, AddressColumnWidth(ListView->fontMetrics().horizontalAdvance(
                                                 QStringLiteral("DDDDDDDD"))));
    ListView->setColumnWidth(kIndexColumn, ExportColumns[kIndexColumn].Width);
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
    connect(CopyRowAction, &QAction::triggered, this, [this] { MainForm.CopyRowClick(); });
    connect(CopyNameAction, &QAction::triggered, this, [this] { MainForm.CopyNameClick(); });
    connect(CopyUndecoratedNameAction, &QAction::triggered, this, [this] { MainForm.CopyUndecoratedNameClick(); });
    CopyForwarderAction = new QAction(QStringLiteral("Copy &forwarder"), ListView);
    connect(CopyForwarderAction, &QAction::triggered, this, [this] { MainForm.CopyForwarderClick(); });
    // The switches show the form's state, whoever turned them.
    UndecoratedNamesAction = new QAction(QStringLiteral("Un&decorated names"), this);
    UndecoratedNamesAction->setCheckable(true);
    UndecoratedNamesAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_U));
    UndecoratedNamesAction->setShortcutContext(Qt::WindowShortcut);
    addAction(UndecoratedNamesAction);
    connect(UndecoratedNamesAction, &QAction::triggered, this, [this] {
        MainForm.UndecoratedNamesClick();
        UndecoratedNamesAction->setChecked(MainForm.UndecoratedNames());
    });
    OrdinalOnlyAction = new QAction(QStringLiteral("Exports by &ordinal only"), this);
    OrdinalOnlyAction->setCheckable(true);
    connect(OrdinalOnlyAction, &QAction::triggered, this, [this] {
        MainForm.OrdinalOnlyClick();
        OrdinalOnlyAction->setChecked(MainForm.OrdinalOnlyShown());
    });
    EcViewAction = new QAction(QStringLiteral("&EC view (ARM64X)"), this);
    EcViewAction->setCheckable(true);
    EcViewAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    EcViewAction->setShortcutContext(Qt::WindowShortcut);
    addAction(EcViewAction);
    connect(EcViewAction, &QAction::triggered, this, [this] {
        MainForm.EcViewClick();
        EcViewAction->setChecked(MainForm.EcViewOn());
    });
    // The view takes Ctrl+C for itself, to copy one cell: the row is
    // copied instead.
    ListView->installEventFilter(this);
    ListView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ListView, &QWidget::customContextMenuRequested, this, &TForm1::ListViewContextPopup);
    setAcceptDrops(true);
    new TSelectableOnceExposed(*this, *StatusLine);

    FormCreate();
}

TForm1::~TForm1()
{
    // The file dialog before the pictures it holds: its model's thread may
    // still be asking for them.
    delete FOpenDialog;
}

QFileDialog* TForm1::OpenDialog()
{
    if (FOpenDialog)
        return FOpenDialog;
    FOpenDialog = new QFileDialog(this);
    FOpenDialog->setObjectName(QStringLiteral("OpenDialog"));
    FFileIcons = std::make_unique<TPlainFileIcons>();
    FOpenDialog->setIconProvider(FFileIcons.get());
    FOpenDialog->setWindowTitle(Text(MainForm.OpenDialog().Title));
    QStringList Filters;
    for (const TFilter& Filter : MainForm.OpenDialog().Filters)
        Filters.append(Text(Filter.Text(" ")));
    FOpenDialog->setNameFilters(Filters);
    FOpenDialog->setAcceptMode(QFileDialog::AcceptOpen);
    FOpenDialog->setFileMode(QFileDialog::AnyFile);
    FOpenDialog->setOption(QFileDialog::DontUseNativeDialog);
    FOpenDialog->setSizeGripEnabled(true);
    // Room for the detail view's name, size, type and date, each column as
    // wide as what it shows, so that no size or date is cut short.
    FOpenDialog->resize(FOpenDialog->sizeHint().expandedTo(QSize(760, 480)));
    if (auto* Details = FOpenDialog->findChild<QTreeView*>(QStringLiteral("treeView"))) {
        Details->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
        Details->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    }
    return FOpenDialog;
}

void TForm1::SetApplicationTitle(const std::string& Title)
{
    QCoreApplication::setApplicationName(Text(Title));
}

void TForm1::SetCaption(const std::string& Caption)
{
    setWindowTitle(Text(Caption));
}

void TForm1::SetStatusText(const std::string& Text)
{
    StatusLine->setText(QString::fromStdString(Text));
}

std::optional<std::string> TForm1::ExecuteOpenDialog(const TOpenDialog& Dialog)
{
    QFileDialog* const OpenDialog = this->OpenDialog();
    if (Dialog.FileName.empty()) {
        OpenDialog->setDirectory(Text(Dialog.InitialDir));
    } else {
        const QString FileName = QFile::decodeName(QByteArray::fromStdString(Dialog.FileName));
        OpenDialog->setDirectory(QFileInfo(FileName).absolutePath());
        OpenDialog->selectFile(FileName);
    }
    const int Answer = OpenDialog->exec();
    // A name typed into the dialog can leave its completion list open, and
    // an open pop-up takes the next key press: close it with the dialog.
    for (QCompleter* Completer : OpenDialog->findChildren<QCompleter*>())
        if (Completer->popup())
            Completer->popup()->hide();
    if (Answer != QDialog::Accepted)
        return std::nullopt;
    return QFile::encodeName(OpenDialog->selectedFiles().value(0)).toStdString();
}

std::optional<std::string> TForm1::InputBox(const std::string& Caption, const std::string& Prompt, int MaxLength)
{
    QInputDialog Input(this);
    Input.setWindowTitle(Text(Caption));
    Input.setLabelText(Text(Prompt));
    Input.setInputMode(QInputDialog::TextInput);
    Input.setTextValue(QString());
    Input.setOkButtonText(QStringLiteral("OK"));
    Input.setCancelButtonText(QStringLiteral("Cancel"));
    if (QLineEdit* Edit = Input.findChild<QLineEdit*>())
        Edit->setMaxLength(MaxLength);
    CentreOnScreen(Input, *this);
    if (Input.exec() != QDialog::Accepted)
        return std::nullopt;
    return Input.textValue().toLocal8Bit().toStdString();
}

void TForm1::RevealRow(std::size_t Row)
{
    const QModelIndex Index = Rows->index(static_cast<int>(Row), 0);
    ListView->scrollTo(Index, QAbstractItemView::PositionAtTop);
    ListView->horizontalScrollBar()->setValue(0);
    // Only the selection moves; the focused row stays where it was.
    ListView->selectionModel()->select(Index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TForm1::resizeEvent(QResizeEvent* Event)
{
    QWidget::resizeEvent(Event);
    ListView->setColumnWidth(kNameColumn, NameColumnWidth(width() - minimumWidth()));
}

bool TForm1::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched == ListView && Event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(Event)->matches(QKeySequence::Copy)) {
        MainForm.CopyRowClick();
        return true;
    }
    return QWidget::eventFilter(Watched, Event);
}

long long TForm1::SelectedRow() const
{
    const QModelIndexList Selected = ListView->selectionModel()->selectedRows();
    return Selected.isEmpty() ? -1 : Selected.first().row();
}

void TForm1::CopyToClipboard(const std::string& Text)
{
    QGuiApplication::clipboard()->setText(QString::fromStdString(Text));
}

void TForm1::ListViewContextPopup(const QPoint& At)
{
    // The row under the pointer becomes the selected one, as a click would.
    const QModelIndex Under = ListView->indexAt(At);
    if (Under.isValid())
        ListView->selectionModel()->select(Under, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // The switches are there with no row too; the copies need one.
    const long long Row = SelectedRow();
    const bool OnRow = Row >= 0;
    CopyRowAction->setEnabled(OnRow);
    CopyNameAction->setEnabled(OnRow);
    CopyUndecoratedNameAction->setEnabled(OnRow && MainForm.HasUndecoratedName(static_cast<std::size_t>(Row)));
    CopyForwarderAction->setEnabled(OnRow && MainForm.IsForwarded(static_cast<std::size_t>(Row)));
    QMenu Menu(this);
    Menu.addAction(CopyRowAction);
    Menu.addAction(CopyNameAction);
    Menu.addAction(CopyUndecoratedNameAction);
    Menu.addAction(CopyForwarderAction);
    Menu.addSeparator();
    Menu.addAction(UndecoratedNamesAction);
    Menu.addAction(OrdinalOnlyAction);
    // Greyed out where it would do nothing: on a file without an EC view.
    EcViewAction->setEnabled(MainForm.CanSwitchEcView());
    Menu.addAction(EcViewAction);
    Menu.exec(ListView->viewport()->mapToGlobal(At));
    // Ctrl+C copies the row whenever one is selected; Ctrl+E reaches the
    // form, which tells whether it can switch.
    CopyRowAction->setEnabled(true);
    EcViewAction->setEnabled(true);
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
    MainForm.OpenFile(QFile::encodeName(FileName).toStdString());
}

void TForm1::ShowMessage(const std::string& Message)
{
    QMessageBox Box(QMessageBox::NoIcon, QCoreApplication::applicationName(), Text(Message), QMessageBox::Ok, this);
    MakeRoomForCaption(Box);
    CentreOnScreen(Box, *this);
    Box.exec();
}

void TForm1::ShowInformation(const std::string& Caption, const std::string& Message)
{
    QMessageBox Box(QMessageBox::Information, Text(Caption), Text(Message), QMessageBox::Ok, this);
    MakeRoomForCaption(Box);
    CentreOnScreen(Box, *this);
    Box.exec();
}
