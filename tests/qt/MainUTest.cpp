#include "MainU.h"

#include "PeImageBuilder.h"
#include "WindowFixtures.h"
#include "platform/Windows.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBrush>
#include <QPalette>
#include <QFileDialog>
#include <QHeaderView>
#include <QInputDialog>
#include <QItemSelectionModel>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QClipboard>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QUrl>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <cstdlib>
#include <deque>
#include <functional>

namespace {

// How long a wait for a state may take before the test fails: a guard
// against a hang, not a figure; the sanitizer build on a loaded machine
// takes seconds where the plain build takes milliseconds.
constexpr int kPatienceMs = 60000;

// Answers the modal windows that an action opens, in order, one step each.
class TModalScript {
public:
    using TStep = std::function<void(QWidget*)>;

    TModalScript& Then(TStep Step)
    {
        FSteps.push_back(std::move(Step));
        return *this;
    }

    // Runs Action; fails the test if a modal window had no step or a step
    // had no window.
    void Run(const std::function<void()>& Action)
    {
        QTimer Poll;
        QPointer<QWidget> Handled;
        QElapsedTimer Elapsed;
        Elapsed.start();
        QObject::connect(&Poll, &QTimer::timeout, [&] {
            QWidget* Modal = QApplication::activeModalWidget();
            if (Modal && Modal == Handled && Elapsed.elapsed() > kGiveUpMs) {
                ADD_FAILURE() << "modal window still open after its step: " << Modal->windowTitle().toStdString();
                if (auto* Dialog = qobject_cast<QDialog*>(Modal))
                    Dialog->reject();
                return;
            }
            if (!Modal || Modal == Handled || !Modal->isVisible())
                return;
            Handled = Modal;
            if (FSteps.empty()) {
                ADD_FAILURE() << "unexpected modal window: " << Modal->windowTitle().toStdString();
                if (auto* Dialog = qobject_cast<QDialog*>(Modal))
                    Dialog->reject();
                return;
            }
            TStep Step = std::move(FSteps.front());
            FSteps.pop_front();
            Step(Modal);
        });
        Poll.start(5);
        Action();
        // A shortcut clicks its button a moment later: let that happen.
        if (!FSteps.empty())
            (void)QTest::qWaitFor([&] { return FSteps.empty(); }, kPatienceMs);
        Poll.stop();
        EXPECT_TRUE(FSteps.empty()) << FSteps.size() << " expected modal window(s) never opened";
        FSteps.clear();
    }

private:
    static constexpr qint64 kGiveUpMs = 20000;
    std::deque<TStep> FSteps;
};

struct TMessage {
    QString Title, Text;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    int Buttons = 0;
    QString ButtonText;
    int Width = 0;
    int TitleWidth = 0;  // the caption in the box's font
};

TModalScript::TStep ChooseFile(const QString& Path)
{
    return [Path](QWidget* Modal) {
        auto* Dialog = qobject_cast<QFileDialog*>(Modal);
        ASSERT_NE(Dialog, nullptr) << "not the file dialog";
        // Type the name, as a person does: selectFile() leaves a focused
        // name field alone.
        auto* NameEdit = Dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(NameEdit, nullptr);
        Dialog->activateWindow();
        (void)QTest::qWaitForWindowActive(Dialog, kPatienceMs);
        NameEdit->setFocus();
        NameEdit->setText(Path);
        static_cast<QDialog*>(Dialog)->accept();  // QFileDialog::accept is protected
    };
}

TModalScript::TStep ReadMessage(TMessage& Into)
{
    return [&Into](QWidget* Modal) {
        auto* Box = qobject_cast<QMessageBox*>(Modal);
        ASSERT_NE(Box, nullptr) << "not a message box";
        Into = {Box->windowTitle(),
                Box->text(),
                Box->icon(),
                static_cast<int>(Box->buttons().size()),
                Box->buttons().value(0) ? Box->buttons()[0]->text() : QString(),
                Box->width(),
                Box->fontMetrics().horizontalAdvance(Box->windowTitle())};
        Box->accept();
    };
}

TModalScript::TStep TypeSearch(const QString& Text)
{
    return [Text](QWidget* Modal) {
        auto* Input = qobject_cast<QInputDialog*>(Modal);
        ASSERT_NE(Input, nullptr) << "not the input box";
        Input->setTextValue(Text);
        Input->accept();
    };
}

class MainWindow : public testing::Test {
protected:
    void SetUp() override
    {
        SearchText.clear();
        Form = std::make_unique<TForm1>();
        Form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get(), kPatienceMs));
    }

    QString Write(const TImageSpec& Spec, const std::string& Name)
    {
        return QString::fromStdString(BuildImage(Spec).WriteTo(Dir / Name).string());
    }

    // Runs Action, which opens a dialog that First answers and then, when
    // ExpectMessage, a message box; answers that message.
    static TMessage Answer(TModalScript::TStep First, bool ExpectMessage, const std::function<void()>& Action)
    {
        TMessage Message;
        TModalScript Script;
        Script.Then(std::move(First));
        if (ExpectMessage)
            Script.Then(ReadMessage(Message));
        Script.Run(Action);
        return Message;
    }

    // Get functions on Path; answers the message shown, if any.
    TMessage Load(const QString& Path, bool ExpectMessage = false)
    {
        return Answer(ChooseFile(Path), ExpectMessage, [&] { Form->Button1Click(); });
    }

    // Opens the file dialog, cancels it, and answers the files it had.
    QStringList DialogOpensOn()
    {
        QStringList Selected;
        TModalScript()
            .Then([&](QWidget* Modal) {
                Selected = qobject_cast<QFileDialog*>(Modal)->selectedFiles();
                qobject_cast<QDialog*>(Modal)->reject();
            })
            .Run([&] { Form->Button1Click(); });
        return Selected;
    }

    QString Cell(int Row, int Column) const
    {
        return Form->Rows->index(Row, Column).data().toString();
    }

    int SelectedRow() const
    {
        const QModelIndexList Rows = Form->ListView->selectionModel()->selectedRows();
        return Rows.isEmpty() ? -1 : Rows.first().row();
    }

    TTempDir Dir;
    std::unique_ptr<TForm1> Form;
};

TEST_F(MainWindow, StartsWithItsCaptionSizeListAndToolbar)
{
    EXPECT_EQ(Form->windowTitle(), "Vantrel - v1.0");
    EXPECT_EQ(QCoreApplication::applicationName(), "Vantrel - v1.0");
    EXPECT_EQ(Form->minimumSize(), QSize(576, 437));
    EXPECT_EQ(Form->size(), QSize(576, 437));
    Form->resize(300, 200);
    EXPECT_EQ(Form->size(), QSize(576, 437)) << "the window shrank below its minimum";

    const std::pair<QToolButton*, const char*> Buttons[] = {
        {Form->ToolButton1, "&Get functions..."}, {Form->ToolButton6, "&Find"}, {Form->ToolButton8, "&Next"},
        {Form->ToolButton3, "&About"},            {Form->ToolButton5, "E&xit"},
    };
    int Left = -1;
    for (const auto& [Button, Caption] : Buttons) {
        EXPECT_EQ(Button->text(), Caption);
        EXPECT_EQ(Button->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
        EXPECT_FALSE(Button->icon().isNull()) << Caption;
        // Drawn for 1, 1.5 and 2 times the 96-DPI size, none scaled up.
        EXPECT_EQ(Button->icon().availableSizes(), (QList<QSize>{{32, 32}, {48, 48}, {64, 64}})) << Caption;
        EXPECT_GT(Button->x(), Left) << Caption << " is out of order";
        Left = Button->x();
    }
    EXPECT_EQ(Form->ImageList1.size(), 5);
    EXPECT_TRUE(Form->windowIcon().availableSizes().contains(QSize(32, 32)));

    QTableView* List = Form->ListView;
    EXPECT_EQ(Form->Rows->rowCount(), 0);
    EXPECT_EQ(List->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(List->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(List->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_TRUE(List->showGrid());
    EXPECT_FALSE(List->horizontalHeader()->sectionsClickable());
    EXPECT_FALSE(List->isSortingEnabled());
    const std::tuple<const char*, int, Qt::Alignment> Columns[] = {
        {"Address", 60, Qt::AlignLeft}, {"Index", 50, Qt::AlignRight}, {"Name", 435, Qt::AlignLeft}};
    for (int Column = 0; Column < 3; ++Column) {
        const auto& [Title, Width, Align] = Columns[Column];
        EXPECT_EQ(Form->Rows->headerData(Column, Qt::Horizontal).toString(), Title);
        if (Column == 0) {
            // At least 60, and wide enough for eight digits in this font.
            EXPECT_GE(List->columnWidth(Column), Width);
            EXPECT_GT(List->columnWidth(Column), List->fontMetrics().horizontalAdvance("DDDDDDDD"));
        } else {
            EXPECT_EQ(List->columnWidth(Column), Width);
        }
    }
}

// At its smallest the window keeps the columns' widths; wider, the name
// column takes what it gains.
TEST_F(MainWindow, TheNameColumnTakesWhatTheWindowGains)
{
    const int Address = Form->ListView->columnWidth(0);
    for (const int Width : {900, 1400, 576}) {
        Form->resize(Width, 500);
        EXPECT_EQ(Form->ListView->columnWidth(2), 435 + (Width - 576)) << Width;
        EXPECT_EQ(Form->ListView->columnWidth(0), Address);
        EXPECT_EQ(Form->ListView->columnWidth(1), 50);
    }
}

TEST_F(MainWindow, FileDialogOpensInTheSystemDirectoryWithItsSettings)
{
    QFileDialog* Dialog = Form->OpenDialog();
    EXPECT_EQ(Dialog->windowTitle(), "Select DLL");
    EXPECT_EQ(Dialog->nameFilters(),
              (QStringList{"DLL files (*.dll)", "PE files (*.dll *.exe *.ocx *.sys *.cpl *.drv *.efi *.mui *.node *.pyd)",
                           "All files (*)"}));
    EXPECT_EQ(Dialog->selectedNameFilter(), "DLL files (*.dll)");
    EXPECT_EQ(Dialog->fileMode(), QFileDialog::AnyFile);
    EXPECT_TRUE(Dialog->isSizeGripEnabled());
    QString Opened;
    TModalScript()
        .Then([&](QWidget* Modal) {
            Opened = qobject_cast<QFileDialog*>(Modal)->directory().absolutePath();
            qobject_cast<QDialog*>(Modal)->reject();
        })
        .Run([&] { Form->Button1Click(); });
    char Buffer[256] = {};
    GetSystemDirectoryA(Buffer, sizeof Buffer);
    EXPECT_EQ(Opened.toStdString(), Buffer);
}

// The window shows without a file dialog; the first Get functions makes
// it, and the next ones use the same.
TEST_F(MainWindow, TheFileDialogIsMadeWhenFirstUsedAndKept)
{
    EXPECT_EQ(Form->findChild<QFileDialog*>(), nullptr) << "made with the window";
    QList<QWidget*> Opened;
    for (int Time = 0; Time < 2; ++Time)
        TModalScript()
            .Then([&](QWidget* Modal) {
                Opened.append(Modal);
                qobject_cast<QDialog*>(Modal)->reject();
            })
            .Run([&] { Form->Button1Click(); });
    ASSERT_EQ(Opened.size(), 2);
    EXPECT_NE(qobject_cast<QFileDialog*>(Opened[0]), nullptr);
    EXPECT_EQ(Opened[1], Opened[0]);
    EXPECT_EQ(Form->findChildren<QFileDialog*>().size(), 1);
}

TEST_F(MainWindow, LoadListsTheRowsAndPutsThePathInTheCaption)
{
    const QString Path = Write(Kernel32Like(), "kernel32.dll");
    Load(Path);
    EXPECT_EQ(Form->windowTitle(), "Vantrel - " + Path);
    ASSERT_EQ(Form->Rows->rowCount(), 6);
    EXPECT_EQ(Cell(0, 2), "AddAtomA");
    // GetProcAddress at RVA 0x1000, ordinal 7.
    EXPECT_EQ(Cell(4, 0), "00001000");
    EXPECT_EQ(Cell(4, 1), "7");
    EXPECT_EQ(Cell(4, 2), "GetProcAddress");
    EXPECT_EQ(Cell(1, 0), "0001A2B0");
    EXPECT_EQ(Form->Rows->index(4, 1).data(Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignHorizontal_Mask,
              Qt::AlignRight);
    EXPECT_EQ(QCoreApplication::applicationName(), "Vantrel - v1.0") << "a load changes only the caption";
}

// The detail view's columns are as wide as what they show: a size or a
// date is never cut short ("107...KiB").
TEST_F(MainWindow, TheFileDialogShowsSizesAndDatesWhole)
{
    TImageSpec Big;
    Big.Exports = {{std::string(1100 * 1024, 'B'), 0x1000}};
    Load(Write(Big, "big.dll"));
    std::vector<std::pair<int, QString>> Cut;  // column, text shown cut
    TModalScript()
        .Then([&](QWidget* Modal) {
            auto* Details = Modal->findChild<QTreeView*>(QStringLiteral("treeView"));
            ASSERT_NE(Details, nullptr);
            QAbstractItemModel* Files = Details->model();
            const QModelIndex Folder = Details->rootIndex();
            (void)QTest::qWaitFor([&] { return Files->rowCount(Folder) > 0; }, kPatienceMs);
            QCoreApplication::processEvents();
            ASSERT_GT(Files->rowCount(Folder), 0);
            for (int Column = 1; Column < Files->columnCount(Folder); ++Column) {
                const QString Shown = Files->index(0, Column, Folder).data().toString();
                if (Details->columnWidth(Column) < Details->fontMetrics().horizontalAdvance(Shown))
                    Cut.emplace_back(Column, Shown);
            }
            qobject_cast<QDialog*>(Modal)->reject();
        })
        .Run([&] { Form->Button1Click(); });
    EXPECT_TRUE(Cut.empty()) << Cut.front().second.toStdString();
}

TEST_F(MainWindow, TheDialogOpensOnTheLastFile)
{
    const QString Path = Write(Kernel32Like(), "first.dll");
    Load(Path);
    EXPECT_EQ(DialogOpensOn(), QStringList{Path});
    EXPECT_EQ(Form->Rows->rowCount(), 6) << "a cancelled dialog changed the rows";
}

// The form decides when a load fails; here, that the window says so in a
// plain message box and goes on working.
TEST_F(MainWindow, AFileThatCannotBeReadSaysSoInAPlainMessageBox)
{
    TPeImage Damaged = BuildImage(Kernel32Like());
    Damaged.PutU16(Damaged.Ordinals, 0xFFFF);
    const QString Good = Write(Kernel32Like(), "good.dll");
    Load(Good);
    const TMessage Message = Load(QString::fromStdString(Damaged.WriteTo(Dir / "ordinal.dll").string()), true);
    EXPECT_EQ(Message.Text, "Can't open the dll file");
    EXPECT_EQ(Message.Title, "Vantrel - v1.0");
    EXPECT_EQ(Message.Icon, QMessageBox::NoIcon);
    EXPECT_EQ(Message.Buttons, 1);
    EXPECT_EQ(Message.ButtonText, "OK");
    // Wider than its caption, with room for the title bar's buttons: a
    // box sized to this short text would have the caption cut short.
    EXPECT_GE(Message.Width, Message.TitleWidth + 100);
    EXPECT_EQ(Form->windowTitle(), "Vantrel - v1.0");
    EXPECT_EQ(Form->Rows->rowCount(), 0);
    Load(Good);
    EXPECT_EQ(Form->Rows->rowCount(), 6);
    EXPECT_EQ(Form->windowTitle(), "Vantrel - " + Good);
}

TEST_F(MainWindow, RowsKeepTheNameBytesAndShowThemDecoded)
{
    TImageSpec Spec;
    Spec.Exports = {{"Caf\xC3\xA9", 0x1000}, {"Raw\xFF", 0x1004}};
    Load(Write(Spec, "bytes.dll"));
    ASSERT_EQ(Form->Rows->rowCount(), 2);
    EXPECT_EQ(Cell(0, 2), QString::fromUtf8("Caf\xC3\xA9"));
    // A byte that is not UTF-8 shows as its value, never as a lost "?".
    EXPECT_EQ(Cell(1, 2), QStringLiteral("Raw\\xFF"));
}

TEST_F(MainWindow, HoveringAMangledNameShowsItUndecorated)
{
    Load(Write(CppNames(), "cpp.dll"));
    ASSERT_EQ(Form->Rows->rowCount(), 3);
    auto Tip = [&](int Row, int Column) { return Form->Rows->index(Row, Column).data(Qt::ToolTipRole); };
    // Rows in name table order: ?bar..., Plain, _ZN...
    EXPECT_EQ(Tip(0, 2).toString(), QStringLiteral("public: void __thiscall foo::bar(void)"));
    EXPECT_FALSE(Tip(1, 2).isValid());
    EXPECT_EQ(Tip(2, 2).toString(), QStringLiteral("foo::bar(int)"));
    EXPECT_FALSE(Tip(2, 0).isValid());
    // The cell itself keeps the raw name.
    EXPECT_EQ(Cell(2, 2), QStringLiteral("_ZN3foo3barEi"));
}

TEST_F(MainWindow, CtrlCAndTheContextMenuCopyTheSelectedRow)
{
    Load(Write(CppNames(), "cpp.dll"));
    QClipboard* Clipboard = QGuiApplication::clipboard();
    Clipboard->setText(QStringLiteral("before"));
    // Nothing selected: nothing copied.
    QTest::keyClick(Form->ListView, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(Clipboard->text(), QStringLiteral("before"));

    Form->ListView->selectRow(2);
    QTest::keyClick(Form->ListView, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(Clipboard->text(), QStringLiteral("00001000\t1\t_ZN3foo3barEi"));

    // The menu opens on the row under the pointer, with the undecorated
    // name offered only where there is one.
    auto MenuOn = [&](int Row, const QString& Choice) {
        QStringList Offered;
        QTimer::singleShot(0, [&] {
            auto* Menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(Menu, nullptr);
            for (QAction* Action : Menu->actions()) {
                Offered << Action->text() + (Action->isEnabled() ? "" : " (off)");
                if (Action->text() == Choice)
                    Action->trigger();
            }
            Menu->close();
        });
        const QRect Cell = Form->ListView->visualRect(Form->Rows->index(Row, 2));
        Form->ListViewContextPopup(Cell.center());
        return Offered;
    };
    const QStringList Switches{"", "Un&decorated names", "Exports by &ordinal only", "&EC view (ARM64X) (off)"};
    EXPECT_EQ(MenuOn(0, QStringLiteral("Copy &undecorated name")),
              (QStringList{"&Copy", "Copy &name", "Copy &undecorated name", "Copy &forwarder (off)"} + Switches));
    EXPECT_EQ(Clipboard->text(), QStringLiteral("public: void __thiscall foo::bar(void)"));
    EXPECT_EQ(SelectedRow(), 0);
    EXPECT_EQ(MenuOn(1, QStringLiteral("Copy &name")),
              (QStringList{"&Copy", "Copy &name", "Copy &undecorated name (off)", "Copy &forwarder (off)"} + Switches));
    EXPECT_EQ(Clipboard->text(), QStringLiteral("Plain"));
    MenuOn(2, QStringLiteral("&Copy"));
    EXPECT_EQ(Clipboard->text(), QStringLiteral("00001000\t1\t_ZN3foo3barEi"));
}

// What the window adds around the list: the status line, forwarded rows
// drawn apart with their description, the two switches and Ctrl+U, and
// names that cannot pass for one another.
TEST_F(MainWindow, TheStatusLineForwardersAndTheSwitches)
{
    EXPECT_EQ(Form->StatusLine->text(), QStringLiteral("Open a DLL with Get functions... (Alt+G), or drop one on the window."));
    EXPECT_EQ(Form->ListView->accessibleName(), QStringLiteral("Exports"));
    // Its text is selectable with the mouse once the window shows: a
    // double click on its first word selects it.
    EXPECT_EQ(Form->StatusLine->textInteractionFlags(), Qt::TextSelectableByMouse);
    QTest::mouseDClick(Form->StatusLine, Qt::LeftButton, {}, QPoint(12, Form->StatusLine->height() / 2));
    EXPECT_EQ(Form->StatusLine->selectedText(), QStringLiteral("Open"));
    Load(Write(LookAlikes(), "lookalikes.dll"));
    EXPECT_TRUE(Form->StatusLine->text().startsWith(
        QStringLiteral("test.dll; x86 PE32; 20 named exports, 2 forwarded, 1 by ordinal only; time stamp ")))
        << Form->StatusLine->text().toStdString();
    const int Rows = Form->Rows->rowCount();
    ASSERT_EQ(Rows, 20);
    auto RowOf = [&](const QString& Shown) {
        for (int Row = 0; Row < Rows; ++Row)
            if (Cell(Row, 2) == Shown)
                return Row;
        return -1;
    };
    const int Forwarded = RowOf(QStringLiteral("Forwarded"));
    const int Plain = RowOf(QStringLiteral("Plain"));
    ASSERT_GE(Forwarded, 0);
    ASSERT_GE(Plain, 0);
    const QModelIndex Fwd = Form->Rows->index(Forwarded, 0);
    EXPECT_EQ(Fwd.data(Qt::AccessibleDescriptionRole).toString(),
              QStringLiteral("Forwarded to NTDLL.RtlAcquireSRWLockExclusive"));
    EXPECT_EQ(Fwd.data(Qt::ToolTipRole).toString(), QStringLiteral("Forwarded to NTDLL.RtlAcquireSRWLockExclusive"));
    EXPECT_EQ(Fwd.data(Qt::ForegroundRole).value<QBrush>().color(),
              QGuiApplication::palette().color(QPalette::PlaceholderText));
    EXPECT_NE(QGuiApplication::palette().color(QPalette::PlaceholderText),
              QGuiApplication::palette().color(QPalette::Text));
    EXPECT_FALSE(Form->Rows->index(Plain, 0).data(Qt::ForegroundRole).isValid());
    EXPECT_FALSE(Form->Rows->index(Plain, 2).data(Qt::AccessibleDescriptionRole).isValid());
    // The look-alikes each read as their own text.
    EXPECT_GE(RowOf(QStringLiteral("Foo")), 0);
    EXPECT_GE(RowOf(QStringLiteral("Foo\\xE2\\x80\\x8B")), 0);
    EXPECT_GE(RowOf(QStringLiteral("evil\\xE2\\x80\\xAEgnp.exe")), 0);

    // Ctrl+U, anywhere in the window, turns the undecorated names on and off.
    const int Itanium = RowOf(QStringLiteral("_ZN3foo3barEi"));
    ASSERT_GE(Itanium, 0);
    const auto PressCtrlU = [&] {
        Form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
        QTest::keyClick(Form->windowHandle(), Qt::Key_U, Qt::ControlModifier);
    };
    PressCtrlU();
    EXPECT_TRUE(Form->UndecoratedNamesAction->isChecked());
    EXPECT_EQ(Cell(Itanium, 2), QStringLiteral("foo::bar(int)"));
    EXPECT_EQ(Form->Rows->index(Itanium, 2).data(Qt::ToolTipRole).toString(), QStringLiteral("_ZN3foo3barEi"));
    PressCtrlU();
    EXPECT_FALSE(Form->UndecoratedNamesAction->isChecked());
    EXPECT_EQ(Cell(Itanium, 2), QStringLiteral("_ZN3foo3barEi"));

    Form->OrdinalOnlyAction->trigger();
    EXPECT_TRUE(Form->OrdinalOnlyAction->isChecked());
    ASSERT_EQ(Form->Rows->rowCount(), 21);
    EXPECT_EQ(Cell(20, 0), QStringLiteral("00001100"));
    EXPECT_EQ(Cell(20, 2), QString());
    Form->OrdinalOnlyAction->trigger();
    EXPECT_EQ(Form->Rows->rowCount(), 20);

    Form->ListView->selectRow(Forwarded);
    Form->CopyForwarderAction->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("NTDLL.RtlAcquireSRWLockExclusive"));
}

// The ARM64X DLL linked from tests/arm64x (VANTREL_ARM64X_DLL): its native
// view at load, its EC view on Ctrl+E and from the context menu, with Find
// on the rows shown; a DLL without an EC view greys the item out.
TEST_F(MainWindow, CtrlEShowsTheEcViewOfAnArm64xDll)
{
    const char* Hybrid = std::getenv("VANTREL_ARM64X_DLL");
    if (!Hybrid || !*Hybrid)
        GTEST_SKIP() << "no ARM64X DLL: clang-22 and lld-link-22 (clang-22, lld-22) link it";
    const auto Names = [&] {
        QStringList Shown;
        for (int Row = 0; Row < Form->Rows->rowCount(); ++Row)
            Shown << Cell(Row, 2);
        return Shown;
    };
    const QStringList Native{"NativeData", "NativeOnly", "Shared"};
    const QStringList Ec{"?Scale@Ec@@YAHH@Z", "EcData", "EcForward", "EcOnly", "EcSecond", "Shared"};
    // The EC view's switch as the context menu offers it; Choose triggers it.
    const auto EcItem = [&](bool Choose) {
        QString Offered;
        QTimer::singleShot(0, [&] {
            auto* Menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(Menu, nullptr);
            for (QAction* Action : Menu->actions())
                if (Action->text().contains(QStringLiteral("EC view"))) {
                    Offered = Action->text() + (Action->isEnabled() ? "" : " (off)") +
                              (Action->isChecked() ? " (checked)" : "");
                    if (Choose)
                        Action->trigger();
                }
            Menu->close();
        });
        Form->ListViewContextPopup(QPoint(4, 4));
        return Offered;
    };
    const auto PressCtrlE = [&] {
        Form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
        QTest::keyClick(Form->windowHandle(), Qt::Key_E, Qt::ControlModifier);
    };

    Load(QString::fromLocal8Bit(Hybrid));
    EXPECT_FALSE(Form->EcViewAction->isChecked()) << "off at start";
    EXPECT_EQ(Names(), Native);
    EXPECT_TRUE(Form->StatusLine->text().startsWith(
        QStringLiteral("hybrid.dll; ARM64 PE32+; ARM64X, native view; 3 named exports, 0 forwarded, 0 by ordinal only; ")))
        << Form->StatusLine->text().toStdString();
    EXPECT_EQ(EcItem(false), QStringLiteral("&EC view (ARM64X)"));

    PressCtrlE();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Names() == Ec; }, kPatienceMs)) << Names().join(' ').toStdString();
    EXPECT_TRUE(Form->EcViewAction->isChecked());
    EXPECT_TRUE(Form->StatusLine->text().startsWith(
        QStringLiteral("hybrid.dll; ARM64 PE32+; ARM64X, EC view; 6 named exports, 1 forwarded, 1 by ordinal only; ")))
        << Form->StatusLine->text().toStdString();
    // Find selects the EC view's Shared, at its own address.
    Answer(TypeSearch(QStringLiteral("SHARED")), false, [&] { Form->ToolButton6Click(); });
    ASSERT_EQ(SelectedRow(), 5);
    EXPECT_EQ(Cell(5, 0), QStringLiteral("00003010"));
    EXPECT_EQ(Form->Rows->index(2, 0).data(Qt::ToolTipRole).toString(), QStringLiteral("Forwarded to OTHER.Target"));

    // The menu shows it on, and turns it off: the native rows again.
    EXPECT_EQ(EcItem(true), QStringLiteral("&EC view (ARM64X) (checked)"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Names() == Native; }, kPatienceMs)) << Names().join(' ').toStdString();
    EXPECT_FALSE(Form->EcViewAction->isChecked());
    EXPECT_EQ(Cell(2, 0), QStringLiteral("00001000"));

    // A DLL without an EC view: greyed out, and Ctrl+E leaves it be.
    Load(Write(Kernel32Like(), "kernel32.dll"));
    EXPECT_EQ(EcItem(false), QStringLiteral("&EC view (ARM64X) (off)"));
    PressCtrlE();
    EXPECT_FALSE(Form->EcViewAction->isChecked());
    EXPECT_EQ(Form->Rows->rowCount(), 6);
    EXPECT_EQ(Form->StatusLine->text().indexOf(QStringLiteral("ARM64X")), -1);
}

// Drops Files on the window as a file manager would.
bool Drop(QWidget& Target, const QList<QUrl>& Files)
{
    QMimeData Data;
    Data.setUrls(Files);
    const QPoint At = Target.rect().center();
    QDragEnterEvent Enter(At, Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&Target, &Enter);
    if (!Enter.isAccepted())
        return false;
    QDropEvent DropEvent(QPointF(At), Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&Target, &DropEvent);
    return DropEvent.isAccepted();
}

TEST_F(MainWindow, DroppingAFileLoadsItAsGetFunctionsDoes)
{
    const QString Path = Write(Kernel32Like(), "dropped.dll");
    EXPECT_TRUE(Drop(*Form, {QUrl::fromLocalFile(Path)}));
    EXPECT_EQ(Form->Rows->rowCount(), 6);
    EXPECT_EQ(Form->windowTitle(), "Vantrel - " + Path);
    EXPECT_EQ(DialogOpensOn(), QStringList{Path}) << "the file dialog does not open on it";

    // Two files, or what is not a local file, are not taken.
    EXPECT_FALSE(Drop(*Form, {QUrl::fromLocalFile(Path), QUrl::fromLocalFile(Path)}));
    EXPECT_FALSE(Drop(*Form, {QUrl(QStringLiteral("https://example.org/a.dll"))}));

    // A file that cannot be read fails as it does from the dialog.
    const QString Missing = Dir.Path().string().c_str() + QStringLiteral("/missing.dll");
    TMessage Message;
    TModalScript Script;
    Script.Then(ReadMessage(Message));
    Script.Run([&] { Drop(*Form, {QUrl::fromLocalFile(Missing)}); });
    EXPECT_EQ(Message.Text, "Can't open the dll file");
    EXPECT_EQ(Form->windowTitle(), "Vantrel - v1.0");
    EXPECT_EQ(Form->Rows->rowCount(), 0);
}

TEST_F(MainWindow, ManyRowsAllReachTheView)
{
    // More rows than one batch that reaches the view; past 65,536 names
    // share ordinals, as the 16-bit ordinal table demands.
    TImageSpec Spec;
    for (int I = 0; I < 65536; ++I)
        Spec.Exports.push_back({"Export" + std::to_string(100000 + I), 0x1000u + 4u * I});
    for (int I = 65536; I < 70000; ++I)
        Spec.Aliases.push_back({"Export" + std::to_string(100000 + I), static_cast<std::uint16_t>(I - 65536)});
    Load(Write(Spec, "many.dll"));
    ASSERT_EQ(Form->Rows->rowCount(), 70000);
    EXPECT_EQ(Cell(69999, 2), "Export169999");
    EXPECT_EQ(Cell(69999, 1), QString::number(69999 - 65536 + 1));
}

TEST_F(MainWindow, AboutShowsTheInformationBox)
{
    TMessage About;
    TModalScript().Then(ReadMessage(About)).Run([&] { Form->ToolButton3->click(); });
    EXPECT_EQ(About.Title, "Information");
    EXPECT_EQ(About.Icon, QMessageBox::Information);
    EXPECT_EQ(About.Buttons, 1);
    const QStringList Lines = About.Text.split("\r\n");
    ASSERT_EQ(Lines.size(), 3);
    EXPECT_TRUE(Lines[0].startsWith("Programmer: "));
    EXPECT_TRUE(Lines[1].startsWith("Country: "));
    EXPECT_TRUE(Lines[2].startsWith("E-mail: "));
}

TEST_F(MainWindow, AltKeysClickTheButtons)
{
    // Keys go to the active window as the window system delivers them, so
    // that shortcuts are looked up as for a person's key press.
    auto PressAlt = [&](Qt::Key Key) {
        Form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get(), kPatienceMs));
        QTest::keyClick(Form->windowHandle(), Key, Qt::AltModifier);
    };
    TMessage About;
    TModalScript().Then(ReadMessage(About)).Run([&] { PressAlt(Qt::Key_A); });
    EXPECT_EQ(About.Title, "Information");
    bool DialogOpened = false;
    TModalScript()
        .Then([&](QWidget* Modal) {
            DialogOpened = Modal == Form->OpenDialog();
            qobject_cast<QDialog*>(Modal)->reject();
        })
        .Run([&] { PressAlt(Qt::Key_G); });
    EXPECT_TRUE(DialogOpened);
    Load(Write(Kernel32Like(), "keys.dll"));
    TModalScript().Then(TypeSearch("library")).Run([&] { PressAlt(Qt::Key_F); });
    EXPECT_EQ(Form->ListView->selectionModel()->selectedRows().value(0).row(), 5);
    Form->ListView->clearSelection();
    TModalScript().Run([&] { PressAlt(Qt::Key_N); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return Form->ListView->selectionModel()->hasSelection(); }, kPatienceMs));
    EXPECT_EQ(Form->ListView->selectionModel()->selectedRows().value(0).row(), 5);
    PressAlt(Qt::Key_X);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Form->isVisible(); }, kPatienceMs))
        << "Alt+X did not close the window";
}

TEST_F(MainWindow, ExitClosesTheWindow)
{
    Form->ToolButton5->click();
    EXPECT_FALSE(Form->isVisible());
}

// Find and Next, on rows loaded through Get functions.
class FindAndNext : public MainWindow {
protected:
    void SetUp() override
    {
        MainWindow::SetUp();
        Load(Write(FindNames(), "find.dll"));
        ASSERT_EQ(Form->Rows->rowCount(), 106);
    }

    // Find with Text; answers the message it showed, if any.
    QString Find(const QString& Text, bool ExpectMessage = false)
    {
        return Answer(TypeSearch(Text), ExpectMessage, [&] { Form->ToolButton6->click(); }).Text;
    }

    QString Next(bool ExpectMessage = false)
    {
        TMessage Message;
        TModalScript Script;
        if (ExpectMessage)
            Script.Then(ReadMessage(Message));
        Script.Run([&] { Form->ToolButton8->click(); });
        return Message.Text;
    }

    void SelectByHand(int Row)
    {
        Form->ListView->selectRow(Row);
    }

    int TopRow() const { return Form->ListView->rowAt(0); }
};

TEST_F(FindAndNext, InputBoxAsksForTheText)
{
    QString Title, Label, Initial;
    int MaxLength = 0;
    TModalScript()
        .Then([&](QWidget* Modal) {
            auto* Input = qobject_cast<QInputDialog*>(Modal);
            ASSERT_NE(Input, nullptr);
            Title = Input->windowTitle();
            Label = Input->labelText();
            Initial = Input->textValue();
            MaxLength = Input->findChild<QLineEdit*>()->maxLength();
            Input->reject();
        })
        .Run([&] { Form->ToolButton6->click(); });
    EXPECT_EQ(Title, "Vantrel");
    EXPECT_EQ(Label, "Find text :");
    EXPECT_EQ(Initial, "");
    EXPECT_EQ(MaxLength, 255);
}

// Where Find and Next go is the form's; here, that the row comes to the top,
// alone selected, without taking the focus.
TEST_F(FindAndNext, FindBringsTheRowToTheTop)
{
    const int FocusedBefore = Form->ListView->currentIndex().row();
    Form->ListView->scrollToBottom();
    EXPECT_EQ(Find("fillerbb"), "");
    EXPECT_EQ(SelectedRow(), 29);
    EXPECT_EQ(TopRow(), 29);
    EXPECT_EQ(Form->ListView->horizontalScrollBar()->value(), 0);
    Find("addatom");
    EXPECT_EQ(SelectedRow(), 0);
    EXPECT_EQ(TopRow(), 0);
    EXPECT_EQ(Form->ListView->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(Form->ListView->currentIndex().row(), FocusedBefore) << "the focused row moved";
}

TEST_F(FindAndNext, NextStartsAfterARowChosenByHand)
{
    Find("filler");
    EXPECT_EQ(SelectedRow(), 2);
    SelectByHand(50);
    Next();
    EXPECT_EQ(SelectedRow(), 51);
    EXPECT_EQ(TopRow(), 51);
    Form->ListView->clearSelection();
    Next();
    EXPECT_EQ(SelectedRow(), 2) << "with no row selected, Next starts at the first";
    SelectByHand(105);
    EXPECT_EQ(Next(true), "The text was not found");
    EXPECT_EQ(SelectedRow(), 105);
}

} // namespace

int main(int argc, char** argv)
{
    // Keep the tests' own system directory and 8-bit encoding apart from the
    // machine's.
    static TTempDir Home;
    setenv("HOME", Home.Path().c_str(), 1);
    unsetenv("WINEPREFIX");
    std::filesystem::create_directories(Home / ".wine/drive_c/windows/system32");
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication Application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
