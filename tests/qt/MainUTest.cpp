#include "MainU.h"

#include "PeImageBuilder.h"
#include "posix/SpecialFiles.h"
#include "platform/Windows.h"

#include <gtest/gtest.h>

#include <QApplication>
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

#include <deque>
#include <functional>

namespace {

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
            (void)QTest::qWaitFor([&] { return FSteps.empty(); }, 2000);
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
        (void)QTest::qWaitForWindowActive(Dialog);
        NameEdit->setFocus();
        NameEdit->setText(Path);
        static_cast<QDialog*>(Dialog)->accept();  // QFileDialog::accept is protected
    };
}

TModalScript::TStep CancelDialog()
{
    return [](QWidget* Modal) { qobject_cast<QDialog*>(Modal)->reject(); };
}

TModalScript::TStep ReadMessage(TMessage& Into)
{
    return [&Into](QWidget* Modal) {
        auto* Box = qobject_cast<QMessageBox*>(Modal);
        ASSERT_NE(Box, nullptr) << "not a message box";
        Into = {Box->windowTitle(), Box->text(), Box->icon(), static_cast<int>(Box->buttons().size()),
                Box->buttons().value(0) ? Box->buttons()[0]->text() : QString()};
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
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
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

TImageSpec Kernel32Like()
{
    TImageSpec Spec;
    Spec.Base = 1;
    Spec.Exports = {
        {"AddAtomA", 0x2000}, {"", 0x2100},       {"CloseHandle", 0x1A2B0}, {"CreateFileA", 0x3000},
        {"", 0x2200},         {"ExitProcess", 0x4000}, {"GetProcAddress", 0x1000}, {"LoadLibraryA", 0x5000},
    };
    return Spec;
}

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
        EXPECT_GT(Button->x(), Left) << Caption << " is out of order";
        Left = Button->x();
    }
    EXPECT_EQ(Form->ImageList1.size(), 5);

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

TEST_F(MainWindow, FileDialogOpensInTheSystemDirectoryWithItsSettings)
{
    QFileDialog* Dialog = Form->OpenDialog;
    EXPECT_EQ(Dialog->windowTitle(), "Select DLL");
    EXPECT_EQ(Dialog->nameFilters(), QStringList{"DLL files (*.dll)"});
    EXPECT_EQ(Dialog->fileMode(), QFileDialog::AnyFile);
    EXPECT_TRUE(Dialog->isSizeGripEnabled());
    EXPECT_EQ(Dialog->directory().absolutePath().toStdString(), Form->GetSystemDir());
    char Buffer[256] = {};
    GetSystemDirectoryA(Buffer, sizeof Buffer);
    EXPECT_EQ(Form->GetSystemDir(), Buffer);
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

TEST_F(MainWindow, SecondLoadReplacesTheRowsAndCancelKeepsThem)
{
    Load(Write(Kernel32Like(), "first.dll"));
    TImageSpec Other;
    Other.Exports = {{"Solo", 0x1234}};
    const QString Second = Write(Other, "second.dll");
    Load(Second);
    ASSERT_EQ(Form->Rows->rowCount(), 1);
    EXPECT_EQ(Cell(0, 2), "Solo");

    TModalScript().Then(CancelDialog()).Run([&] { Form->Button1Click(); });
    EXPECT_EQ(Form->Rows->rowCount(), 1);
    EXPECT_EQ(Form->windowTitle(), "Vantrel - " + Second);
    EXPECT_EQ(Form->OpenDialog->selectedFiles().value(0), Second) << "the dialog keeps the last name";
}

TEST_F(MainWindow, FilesThatCannotBeReadEmptyTheListAndSayCantOpen)
{
    TImageSpec NoExports = Kernel32Like();
    NoExports.WithExportDirectory = false;
    const QString Cases[] = {
        QString::fromStdString((Dir / "absent.dll").string()),
        Write(NoExports, "noexports.dll"),
    };
    for (const QString& Path : Cases) {
        Load(Write(Kernel32Like(), "good.dll"));
        ASSERT_EQ(Form->Rows->rowCount(), 6);
        const TMessage Message = Load(Path, true);
        EXPECT_EQ(Form->Rows->rowCount(), 0) << Path.toStdString();
        EXPECT_EQ(Form->windowTitle(), "Vantrel - v1.0");
        EXPECT_EQ(Message.Text, "Can't open the dll file");
        EXPECT_EQ(Message.Title, "Vantrel - v1.0");
        EXPECT_EQ(Message.Icon, QMessageBox::NoIcon);
        EXPECT_EQ(Message.Buttons, 1);
        EXPECT_EQ(Message.ButtonText, "OK");
    }
}

// Broken, hostile and special files: each ends in the same message with the
// caption reset, and the window goes on working.
TEST_F(MainWindow, EveryUnreadableFileEndsInCantOpenAndTheWindowKeepsWorking)
{
    const auto [Fifo, Loop, Empty, Sparse] = MakeSpecialFiles(Dir.Path());
    const auto Damaged = [&](const char* Name, const std::function<void(TPeImage&)>& Damage) {
        TPeImage Image = BuildImage(Kernel32Like());
        Damage(Image);
        return Image.WriteTo(Dir / Name);
    };
    const std::filesystem::path Files[] = {
        Fifo, "/dev/zero", Loop, Empty, Sparse,
        Damaged("lfanew.dll", [](TPeImage& I) { I.PutU32(0x3C, 0x7FFFFFF0); }),
        Damaged("sections.dll", [](TPeImage& I) { I.PutU16(I.NtHeaders + 6, 0xFFFF); }),
        Damaged("names.dll", [](TPeImage& I) { I.PutU32(I.ExportDirectory + 24, 0xFFFFFFFF); }),
        Damaged("ordinal.dll", [](TPeImage& I) { I.PutU16(I.Ordinals, 0xFFFF); }),
        Damaged("nonul.dll", [](TPeImage& I) { I.Bytes.resize(I.Names.back() + 3); }),
    };
    const QString Good = Write(Kernel32Like(), "good.dll");
    for (const auto& File : Files) {
        const TMessage Message = Load(QString::fromStdString(File.string()), true);
        EXPECT_EQ(Message.Text, "Can't open the dll file") << File;
        EXPECT_EQ(Form->windowTitle(), "Vantrel - v1.0") << File;
        Load(Good);
        EXPECT_EQ(Form->Rows->rowCount(), 6) << "after " << File;
        EXPECT_EQ(Form->windowTitle(), "Vantrel - " + Good);
    }
}

TEST_F(MainWindow, RowsBeforeAFailureStay)
{
    TPeImage Image = BuildImage(Kernel32Like());
    Image.PutU32(Image.NamePointers + 4 * 2, 0x00F00000);
    const QString Path = QString::fromStdString(Image.WriteTo(Dir / "halfbroken.dll").string());
    const TMessage Message = Load(Path, true);
    EXPECT_EQ(Message.Text, "Can't open the dll file");
    EXPECT_EQ(Form->windowTitle(), "Vantrel - v1.0");
    ASSERT_EQ(Form->Rows->rowCount(), 2);
    EXPECT_EQ(Cell(1, 2), "CloseHandle");
}

// Name pointers that lead many times into one long name: the rows would
// hold far more bytes than the file. The load ends as a failed one, with
// the rows read before it, and never holds more names than the file.
TEST_F(MainWindow, NamesAddingUpToMoreThanTheFileEndTheLoadAsAFailure)
{
    const struct {
        const char* File;
        std::function<std::size_t(std::size_t)> PointerAt;
    } Shapes[] = {
        {"aliases.dll", [](std::size_t) { return std::size_t{0}; }},
        {"overlapping.dll", [](std::size_t I) { return 4 * I; }},
    };
    for (const auto& Shape : Shapes) {
        const TPeImage Image = BuildSharedNames(64 * 1024, 400, Shape.PointerAt);
        const QString Path = QString::fromStdString(Image.WriteTo(Dir / Shape.File).string());
        const TMessage Message = Load(Path, true);
        EXPECT_EQ(Message.Text, "Can't open the dll file") << Shape.File;
        EXPECT_EQ(Form->windowTitle(), "Vantrel - v1.0");
        std::size_t NameBytes = 0;
        for (std::size_t Row = 0; Row < Form->Rows->Count(); ++Row)
            NameBytes += Form->Rows->Name(Row).size() + 1;
        EXPECT_LE(NameBytes, Image.Bytes.size()) << Shape.File;
        ASSERT_GE(Form->Rows->rowCount(), 1) << "the rows before the failure stay";
        EXPECT_EQ(Form->Rows->Name(0), std::string(64 * 1024, 'A'));
    }
    // The same file with each name once is listed whole.
    const TPeImage Whole = BuildSharedNames(64 * 1024, 400, [](std::size_t I) { return I ? 64 * 1024 + 1 + 8 * (I - 1) : 0; });
    const QString Path = QString::fromStdString(Whole.WriteTo(Dir / "whole.dll").string());
    Load(Path);
    EXPECT_EQ(Form->windowTitle(), "Vantrel - " + Path);
    EXPECT_EQ(Form->Rows->rowCount(), 400);
}

// A name of megabytes is kept whole, and its cell converts only the part a
// list can show.
TEST_F(MainWindow, ALongNameIsKeptWholeAndShownCut)
{
    TImageSpec Spec;
    Spec.Exports = {{std::string(2 << 20, 'N'), 0x1000}};
    Load(Write(Spec, "longname.dll"));
    ASSERT_EQ(Form->Rows->rowCount(), 1);
    EXPECT_EQ(Form->Rows->Name(0).size(), std::size_t{2 << 20});
    EXPECT_EQ(Cell(0, 2), QString(static_cast<qsizetype>(kMostShownNameBytes), QLatin1Char('N')));
}

TEST_F(MainWindow, DllWithoutNamesGivesAnEmptyListAndThePath)
{
    TImageSpec Spec;
    Spec.Exports = {{"", 0x1000}};
    const QString Path = Write(Spec, "ordinals.dll");
    Load(Path);
    EXPECT_EQ(Form->Rows->rowCount(), 0);
    EXPECT_EQ(Form->windowTitle(), "Vantrel - " + Path);
}

TEST_F(MainWindow, RowsKeepTheNameBytesAndShowThemDecoded)
{
    TImageSpec Spec;
    Spec.Exports = {{"Caf\xC3\xA9", 0x1000}, {"Raw\xFF", 0x1004}};
    Load(Write(Spec, "bytes.dll"));
    ASSERT_EQ(Form->Rows->Count(), 2u);
    EXPECT_EQ(Form->Rows->Name(0), "Caf\xC3\xA9");
    EXPECT_EQ(Form->Rows->Name(1), "Raw\xFF");
    EXPECT_EQ(Cell(0, 2), QString::fromUtf8("Caf\xC3\xA9"));
    // A byte that is not UTF-8 shows as its value, never as a lost "?".
    EXPECT_EQ(Cell(1, 2), QStringLiteral("Raw\\xFF"));
}

TImageSpec CppNames()
{
    TImageSpec Spec;
    Spec.Exports = {{"_ZN3foo3barEi", 0x1000}, {"?bar@foo@@QAEXXZ", 0x1004}, {"Plain", 0x1008}};
    return Spec;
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
    EXPECT_EQ(MenuOn(0, QStringLiteral("Copy &undecorated name")),
              (QStringList{"&Copy", "Copy &name", "Copy &undecorated name"}));
    EXPECT_EQ(Clipboard->text(), QStringLiteral("public: void __thiscall foo::bar(void)"));
    EXPECT_EQ(SelectedRow(), 0);
    EXPECT_EQ(MenuOn(1, QStringLiteral("Copy &name")),
              (QStringList{"&Copy", "Copy &name", "Copy &undecorated name (off)"}));
    EXPECT_EQ(Clipboard->text(), QStringLiteral("Plain"));
    MenuOn(2, QStringLiteral("&Copy"));
    EXPECT_EQ(Clipboard->text(), QStringLiteral("00001000\t1\t_ZN3foo3barEi"));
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
    // The file dialog now opens on it.
    EXPECT_EQ(Form->OpenDialog->selectedFiles(), QStringList{Path});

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
        ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
        QTest::keyClick(Form->windowHandle(), Key, Qt::AltModifier);
    };
    TMessage About;
    TModalScript().Then(ReadMessage(About)).Run([&] { PressAlt(Qt::Key_A); });
    EXPECT_EQ(About.Title, "Information");
    bool DialogOpened = false;
    TModalScript()
        .Then([&](QWidget* Modal) {
            DialogOpened = Modal == Form->OpenDialog;
            qobject_cast<QDialog*>(Modal)->reject();
        })
        .Run([&] { PressAlt(Qt::Key_G); });
    EXPECT_TRUE(DialogOpened);
    Load(Write(Kernel32Like(), "keys.dll"));
    TModalScript().Then(TypeSearch("library")).Run([&] { PressAlt(Qt::Key_F); });
    EXPECT_EQ(Form->ListView->selectionModel()->selectedRows().value(0).row(), 5);
    Form->ListView->clearSelection();
    TModalScript().Run([&] { PressAlt(Qt::Key_N); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return Form->ListView->selectionModel()->hasSelection(); }));
    EXPECT_EQ(Form->ListView->selectionModel()->selectedRows().value(0).row(), 5);
    PressAlt(Qt::Key_X);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Form->isVisible(); })) << "Alt+X did not close the window";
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
        TImageSpec Spec;
        // In name table order: 0 AddAtomA, 1 CafeÉ (UTF-8), 2..101 FillerAA
        // to FillerDV, 102 FreeLibrary, 103 GetProcAddress, 104
        // GetProcessHeap, 105 LoadLibraryA. No name holds a digit.
        Spec.Exports = {{"GetProcAddress", 0x1000}, {"AddAtomA", 0x2000},     {"FreeLibrary", 0x3000},
                        {"LoadLibraryA", 0x4000},   {"GetProcessHeap", 0x5000}, {"Cafe\xC3\x89", 0x6000}};
        for (int I = 0; I < 100; ++I)
            Spec.Exports.push_back({std::string("Filler") + char('A' + I / 26) + char('A' + I % 26), 0x7000u + I});
        Load(Write(Spec, "find.dll"));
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

TEST_F(FindAndNext, FindIgnoresTheCaseOfAToZAndBringsTheRowToTheTop)
{
    const int FocusedBefore = Form->ListView->currentIndex().row();
    for (const QString Text : {"proc", "PROC", "pRoCaDd"}) {
        Form->ListView->clearSelection();
        EXPECT_EQ(Find(Text), "") << Text.toStdString();
        EXPECT_EQ(SelectedRow(), 103) << Text.toStdString();
        EXPECT_EQ(SearchText, LowerAZ(Text.toStdString()));
    }
    Form->ListView->scrollToBottom();
    EXPECT_EQ(Find("fillerbb"), "");
    EXPECT_EQ(SelectedRow(), 29);
    EXPECT_EQ(TopRow(), 29);
    EXPECT_EQ(Form->ListView->horizontalScrollBar()->value(), 0);
    Find("addatom");
    EXPECT_EQ(SelectedRow(), 0);
    EXPECT_EQ(TopRow(), 0);
    EXPECT_EQ(Form->ListView->currentIndex().row(), FocusedBefore) << "the focused row moved";
}

TEST_F(FindAndNext, OnlyTheNameColumnIsSearched)
{
    SelectByHand(5);
    // 00003000 is FreeLibrary's address, 3 its index: no name holds either.
    for (const QString Text : {"00003000", "3"}) {
        EXPECT_EQ(Find(Text, true), "The text was not found") << Text.toStdString();
        EXPECT_EQ(SelectedRow(), 5) << "the selection moved";
    }
}

TEST_F(FindAndNext, LettersOutsideAToZCompareUnchanged)
{
    EXPECT_EQ(Find(QString::fromUtf8("cafe\xC3\xA9"), true), "The text was not found");  // é is not É
    EXPECT_EQ(Find(QString::fromUtf8("CAFE\xC3\x89")), "");
    EXPECT_EQ(SelectedRow(), 1);
}

TEST_F(FindAndNext, NextWalksTheMatchesInOrderWithoutWrapping)
{
    Find("getproc");
    EXPECT_EQ(SelectedRow(), 103);
    EXPECT_EQ(Next(), "");
    EXPECT_EQ(SelectedRow(), 104);
    EXPECT_EQ(Next(true), "The text was not found");
    EXPECT_EQ(SelectedRow(), 104) << "the selection moved";
    EXPECT_EQ(SearchText, "getproc");
}

TEST_F(FindAndNext, NextStartsAfterARowChosenByHand)
{
    Find("filler");
    EXPECT_EQ(SelectedRow(), 2);
    SelectByHand(50);
    Next();
    EXPECT_EQ(SelectedRow(), 51);
    EXPECT_EQ(TopRow(), 51);
    SelectByHand(105);
    EXPECT_EQ(Next(true), "The text was not found");
    EXPECT_EQ(SelectedRow(), 105);
}

TEST_F(FindAndNext, NextWithNoRowSelectedSearchesFromTheFirstRow)
{
    Find("library");
    EXPECT_EQ(SelectedRow(), 102);
    Form->ListView->clearSelection();
    EXPECT_EQ(Next(), "");
    EXPECT_EQ(SelectedRow(), 102);
    EXPECT_EQ(Next(), "");
    EXPECT_EQ(SelectedRow(), 105);
}

TEST_F(FindAndNext, FindThatFailsLeavesTheTextForNext)
{
    SelectByHand(0);
    EXPECT_EQ(Find("Nothing Like It", true), "The text was not found");
    EXPECT_EQ(SearchText, "nothing like it");
    EXPECT_EQ(SelectedRow(), 0);
    EXPECT_EQ(Next(true), "The text was not found");
    EXPECT_EQ(SelectedRow(), 0);
}

TEST_F(FindAndNext, CancelledOrEmptyInputEmptiesTheSearchSoNextDoesNothing)
{
    Find("proc");
    TModalScript().Then(CancelDialog()).Run([&] { Form->ToolButton6->click(); });
    EXPECT_EQ(SearchText, "");
    SelectByHand(7);
    EXPECT_EQ(Next(), "");  // no message either: TModalScript fails on one
    EXPECT_EQ(SelectedRow(), 7);
    Find("proc");
    Find("");
    EXPECT_EQ(SearchText, "");
}

TEST_F(FindAndNext, SearchTextSurvivesANewLoadAndFindOnAnEmptyListDoesNothing)
{
    Find("LIBRARY");
    TImageSpec Spec;
    Spec.Exports = {{"MyLibraryInit", 0x1000}, {"Other", 0x1004}};
    Load(Write(Spec, "second.dll"));
    EXPECT_EQ(SearchText, "library");
    EXPECT_EQ(SelectedRow(), -1);
    Next();
    EXPECT_EQ(SelectedRow(), 0);

    TImageSpec Empty;
    Empty.Exports = {{"", 0x1000}};
    Load(Write(Empty, "empty.dll"));
    TModalScript().Run([&] { Form->ToolButton6->click(); });  // no input box, no message
    EXPECT_EQ(SearchText, "library");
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
