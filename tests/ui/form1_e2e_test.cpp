// The window with the real Qt dialogs and message boxes, driven as a user
// would: mouse clicks, shortcuts, typing into the file dialogs, keys in the
// message boxes.

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "tests/ui/form_support.h"
#include "tests/ui/modal_driver.h"
#include "ui/qt_platform.h"

namespace kasumida::testing {
namespace {

namespace fs = std::filesystem;

class Form1EndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        ASSERT_TRUE(kasumida::testing::Activate(&form));
    }

    // Back to the main window after a dialog.
    void Activate() { EXPECT_TRUE(kasumida::testing::Activate(&form)); }

    QString PathOf(std::string_view name) const { return QPath(dir / name); }

    static void Click(QWidget* button) { QTest::mouseClick(button, Qt::LeftButton); }

    TempDir dir;
    QtPlatform platform;
    Form1 form{platform};
};

TEST_F(Form1EndToEnd, ChooseConvertAndWriteTheLegend)
{
    // Orchard along the bottom row of the south-west 10 x 10 block, forest
    // above it; a sea block in the north-east corner.
    WriteBytes(dir / "kyushu.lus", Record("53390000", RepeatField("03", 10) + RepeatField("05", 90)) +
                                       Record("53397799", RepeatField("15", 100)));
    WriteBytes(dir / "map.bmp", "old");

    ModalDriver driver;
    // A mixed-case ending is refused, and the dialog opens again.
    driver.TypeIntoFileDialog(PathOf("kyushu.Lus"));
    driver.PressInMessageBox(Qt::Key_Return, [&](QMessageBox* box) {
        EXPECT_EQ(box->icon(), QMessageBox::Warning);
        EXPECT_EQ(box->windowTitle(), QString("KASUMIDA（霞田）"));
        EXPECT_EQ(box->text(), PathOf("kyushu.Lus") +
                                   "\nこのファイル形式はサポートしていません。\nファイルを指定しなおしてください。");
    });
    driver.TypeIntoFileDialog(PathOf("kyushu.lus"));
    Click(form.CmdInputFile);
    ASSERT_TRUE(driver.Finished());
    EXPECT_EQ(form.LabelInputFile->text(), PathOf("kyushu.lus"));
    EXPECT_FALSE(form.CmdConvStart->isEnabled());

    // The destination exists: Enter takes the default answer No, the dialog
    // opens again on the same name, and Y agrees to overwrite.
    driver.TypeIntoFileDialog("map.bmp", [&](QFileDialog* dialog) {
        EXPECT_EQ(dialog->findChild<QLineEdit*>("fileNameEdit")->text(), QString("kyushu.bmp"));
        EXPECT_EQ(QDir(dialog->directory()), QDir(QPath(dir.Path())));
    });
    driver.PressInMessageBox(Qt::Key_Return, [&](QMessageBox* box) {
        EXPECT_EQ(box->windowTitle(), QString("変換先ファイル"));
        EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
    });
    driver.OnFileDialog([&](QFileDialog* dialog) {
        auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
        EXPECT_EQ(edit->text(), QString("map.bmp"));
        QTest::keyClick(edit, Qt::Key_Return);
    });
    driver.PressInMessageBox(Qt::Key_Y);
    Click(form.CmdOutputFile);
    ASSERT_TRUE(driver.Finished());
    EXPECT_EQ(form.LabelOutputFile->text(), PathOf("map.bmp"));
    EXPECT_TRUE(form.CmdConvStart->isEnabled());

    driver.PressInMessageBox(Qt::Key_Return, [&](QMessageBox* box) {
        EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
        EXPECT_EQ(box->windowTitle(), QString("変換完了"));
        EXPECT_EQ(box->text(), "変換作業が完了しました。\n\n変換元ファイル　" + PathOf("kyushu.lus") +
                                   "\n変換先ファイル　" + PathOf("map.bmp"));
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    });
    Activate();
    QTest::keyClick(&form, Qt::Key_C, Qt::ControlModifier);
    ASSERT_TRUE(driver.Finished());
    EXPECT_EQ(form.LabelInputFile->text(), QString());
    EXPECT_EQ(form.LabelOutputFile->text(), QString());
    EXPECT_FALSE(form.CmdConvStart->isEnabled());

    const QImage map = DecodeImage(dir / "map.bmp");
    ASSERT_EQ(map.size(), QSize(800, 800));
    EXPECT_EQ(PixelOf(map, 0, 799), (Rgb{255, 127, 0}));
    EXPECT_EQ(PixelOf(map, 9, 799), (Rgb{255, 127, 0}));
    EXPECT_EQ(PixelOf(map, 0, 798), (Rgb{0, 128, 0}));
    EXPECT_EQ(PixelOf(map, 9, 790), (Rgb{0, 128, 0}));
    EXPECT_EQ(PixelOf(map, 10, 799), kBlack);
    EXPECT_EQ(PixelOf(map, 0, 789), kBlack);
    EXPECT_EQ(PixelOf(map, 799, 0), (Rgb{0, 0, 255}));
    EXPECT_EQ(PixelOf(map, 790, 9), (Rgb{0, 0, 255}));
    EXPECT_EQ(PixelOf(map, 789, 10), kBlack);

    // The legend's dialog opens in the folder last used, on the fixed name.
    driver.OnFileDialog([&](QFileDialog* dialog) {
        auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
        EXPECT_EQ(edit->text(), QString("LUS-凡例.bmp"));
        EXPECT_EQ(QDir(dialog->directory()), QDir(QPath(dir.Path())));
        QTest::keyClick(edit, Qt::Key_Return);
    });
    driver.PressInMessageBox(Qt::Key_Return, [&](QMessageBox* box) {
        EXPECT_EQ(box->windowTitle(), QString("凡例出力"));
        EXPECT_EQ(box->text(), "凡例をファイル出力しました。\n\n出力先ファイル　" + PathOf("LUS-凡例.bmp"));
    });
    Click(form.CmdLegend);
    ASSERT_TRUE(driver.Finished());
    const QImage legend = DecodeImage(dir / "LUS-凡例.bmp");
    ASSERT_EQ(legend.size(), QSize(200, 300));
    EXPECT_EQ(PixelOf(legend, 30, 55), (Rgb{127, 255, 0}));
    EXPECT_EQ(PixelOf(legend, 30, 275), (Rgb{0, 0, 255}));
}

// Disabling the commands during a job moves the focus on; every way out of a
// job gives it back to the control that had it, or to the source button when
// that control stays disabled, never to the version button, where Enter
// would open the version box.
TEST_F(Form1EndToEnd, FocusGoesBackAfterEveryJob)
{
    WriteBytes(dir / "kyushu.lus", Record("53390000", RepeatField("05", 100)));
    using Button = QPushButton* Form1::*;
    const auto box = [](QMessageBox::Icon icon) {
        return [icon](ModalDriver& driver) {
            driver.PressInMessageBox(Qt::Key_Return, [icon](QMessageBox* shown) { EXPECT_EQ(shown->icon(), icon); });
        };
    };
    const auto legendTo = [this](std::string_view name, std::function<void(ModalDriver&)> then) {
        return [this, name, then](ModalDriver& driver) {
            driver.TypeIntoFileDialog(PathOf(name));
            then(driver);
        };
    };
    struct Case {
        const char* what;
        const char* source;  // nothing for the legend
        const char* destination;
        Button focused;  // has the focus when Enter (or Ctrl+C) starts the job
        std::function<void(ModalDriver&)> modals;
        Button expected;
    };
    const Case cases[] = {
        {"converted", "kyushu.lus", "map1.bmp", &Form1::CmdConvStart, box(QMessageBox::NoIcon), &Form1::CmdInputFile},
        {"source not found", "gone.lus", "map2.bmp", &Form1::CmdConvStart, box(QMessageBox::Warning),
         &Form1::CmdConvStart},
        {"map not written", "kyushu.lus", "no-folder/map.bmp", &Form1::CmdConvStart, box(QMessageBox::Critical),
         &Form1::CmdConvStart},
        {"converting from the keyboard elsewhere", "kyushu.lus", "no-folder/map.bmp", &Form1::CmdOutputFile,
         box(QMessageBox::Critical), &Form1::CmdOutputFile},
        {"legend written", nullptr, nullptr, &Form1::CmdLegend, legendTo("legend.bmp", box(QMessageBox::NoIcon)),
         &Form1::CmdLegend},
        {"legend not written", nullptr, nullptr, &Form1::CmdLegend,
         legendTo("no-folder/legend.bmp", box(QMessageBox::Critical)), &Form1::CmdLegend},
        {"legend dialog cancelled", nullptr, nullptr, &Form1::CmdLegend,
         [](ModalDriver& driver) { driver.PressInFileDialog(Qt::Key_Escape); }, &Form1::CmdLegend},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModalDriver driver;
        if (c.source != nullptr) {
            driver.TypeIntoFileDialog(PathOf(c.source));
            Click(form.CmdInputFile);
            driver.TypeIntoFileDialog(PathOf(c.destination));
            Click(form.CmdOutputFile);
            ASSERT_TRUE(driver.Finished());
            Activate();
        }
        QPushButton* focused = form.*c.focused;
        focused->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), focused);
        c.modals(driver);
        if (c.source != nullptr && focused != form.CmdConvStart)
            QTest::keyClick(focused, Qt::Key_C, Qt::ControlModifier);
        else
            QTest::keyClick(focused, Qt::Key_Return);
        ASSERT_TRUE(driver.Finished());
        Activate();
        const auto* now = qobject_cast<QPushButton*>(QApplication::focusWidget());
        EXPECT_EQ(now, form.*c.expected) << "the focus is on " << (now ? now->text().toStdString() : "no button");
    }
}

TEST_F(Form1EndToEnd, QuitDuringAConversionEndsTheProgramAndWritesNothing)
{
    std::string records;
    for (int mesh = 0; mesh < 6400; ++mesh) {
        const int d5 = mesh / 800, d6 = mesh / 100 % 8, d7 = mesh / 10 % 10, d8 = mesh % 10;
        records += Record("5339" + std::to_string(d5) + std::to_string(d6) + std::to_string(d7) + std::to_string(d8),
                          RepeatField("07", 100));
    }
    WriteBytes(dir / "full.lus", records);

    ModalDriver driver;
    driver.TypeIntoFileDialog(PathOf("full.lus"));
    Click(form.CmdInputFile);
    driver.TypeIntoFileDialog(PathOf("full.bmp"));
    Click(form.CmdOutputFile);
    ASSERT_TRUE(driver.Finished());

    // Once the status line shows the conversion running, the user presses
    // Ctrl+Q; the program must come back from its event loop without a box.
    QTimer watch;
    QString seenWhenQuitting;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (form.LabelStatus->text().startsWith("変換中... : ")) {
            watch.stop();
            seenWhenQuitting = form.LabelStatus->text();
            Activate();
            QTest::keyClick(&form, Qt::Key_Q, Qt::ControlModifier);
        }
    });
    watch.start(1);
    // Started from a posted call, not from a timer: while one timer runs, the
    // event loop holds back the others, the watch above included.
    QMetaObject::invokeMethod(form.CmdConvStart, [this] { Click(form.CmdConvStart); }, Qt::QueuedConnection);
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [] {
        ADD_FAILURE() << "the program did not end";
        QApplication::exit(1);
    });
    deadline.start(30000);
    EXPECT_EQ(QApplication::exec(), 0);

    EXPECT_FALSE(seenWhenQuitting.isEmpty());
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    std::set<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir.Path()))
        files.insert(entry.path().filename());
    EXPECT_EQ(files, (std::set<fs::path>{"full.lus"}));
}

}  // namespace
}  // namespace kasumida::testing
