// The first-level mesh chooser as a user meets it: its list, and typing a
// code, Enter, the arrow keys and Escape in the real dialog; then a whole
// conversion of a zip archive in the real window with the real dialogs.

#include <filesystem>

#include <QComboBox>
#include <QLabel>
#include <QInputDialog>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "tests/ui/form_support.h"
#include "tests/ui/modal_driver.h"
#include "tests/ui/unified_fixture.h"
#include "ui/mesh_chooser.h"
#include "ui/qt_platform.h"

namespace kasumida::testing {
namespace {

namespace fs = std::filesystem;

// The expected areas agree with the first two digits times 40′ giving the south edge and the last
// two plus 100 giving the west edge: for 5339, 53 × 40′ = 35°20′ and 39 + 100 = 139°, and each
// cell spans 40′ by 1°.
TEST(MeshChoices, ListTheAreaEachCodeCoversMostRecordsFirst)
{
    struct Case {
        int code;
        const char* area;
    };
    for (const Case& c : {Case{5339, "北緯 35°20′–36°00′ 東経 139°–140°"}, Case{3036, "北緯 20°00′–20°40′ 東経 136°–137°"},
                          Case{6854, "北緯 45°20′–46°00′ 東経 154°–155°"}, Case{4529, "北緯 30°00′–30°40′ 東経 129°–130°"}})
        EXPECT_EQ(MeshArea(c.code), QString::fromUtf8(c.area)) << c.code;

    // MeshChoices orders by record count, largest first, and breaks ties by the smaller code:
    // 6400, then 40, then the two meshes with 2 records as 5239 before 5340.
    const std::vector<MeshChoice> choices = MeshChoices({{5239, 2}, {5339, 40}, {5340, 2}, {5440, 6400}});
    std::vector<int> codes;
    for (const MeshChoice& choice : choices)
        codes.push_back(choice.code);
    EXPECT_EQ(codes, (std::vector<int>{5440, 5339, 5239, 5340}));  // ties by code
    // Each choice carries the code, the area text that MeshArea gives for it, and the record count
    // that was passed in.
    EXPECT_EQ(choices[1], (MeshChoice{5339, MeshArea(5339), 40}));
}

class MeshChooserDialog : public ::testing::Test {
protected:
    // The step is queued before ChooseMesh is called, because ChooseMesh blocks in the dialog's
    // modal loop; the driver's timer runs `act` from inside that loop. Finished() is false if the
    // chooser never opened.
    std::optional<int> Choose(std::function<void(MeshChooser*)> act)
    {
        ModalDriver driver;
        driver.OnDialog<MeshChooser>(std::move(act));
        // The result is the chosen code, or nullopt when the dialog is declined.
        const std::optional<int> chosen = platform.ChooseMesh(nullptr, "/data/L03-18M-13-jgd.dat", MeshChoices(kRecords));
        EXPECT_TRUE(driver.Finished());
        return chosen;
    }

    static QLineEdit* Code(MeshChooser* dialog) { return dialog->findChild<QLineEdit*>("meshCode"); }

    // 5339 has the most records (4), so it heads the list and is the one Enter alone takes; 5340
    // has the fewest and comes last.
    const std::map<int, std::uint64_t> kRecords{{5239, 2}, {5339, 4}, {5340, 1}};
    QtPlatform platform;
};

TEST_F(MeshChooserDialog, TypingACodeAndEnterChoosesIt)
{
    EXPECT_EQ(Choose([](MeshChooser* dialog) {
                  auto* list = dialog->findChild<QTreeWidget*>("meshList");
                  ASSERT_NE(list, nullptr);
                  // There is one row per mesh: 5339 (4 records) first, 5239 second, 5340 (1
                  // record) last. The columns are code, area and count.
                  ASSERT_EQ(list->topLevelItemCount(), 3);
                  EXPECT_EQ(list->topLevelItem(0)->text(0), "5339");
                  EXPECT_EQ(list->topLevelItem(0)->text(1), MeshArea(5339));
                  EXPECT_EQ(list->topLevelItem(0)->text(2), "4");
                  EXPECT_EQ(list->topLevelItem(2)->text(0), "5340");
                  // The keyboard is in the code, which the typing replaces.
                  EXPECT_EQ(QApplication::focusWidget(), Code(dialog));
                  // Typing a listed code makes that row current, so the list follows the code
                  // field.
                  QTest::keyClicks(QApplication::focusWidget(), "5340");
                  EXPECT_EQ(list->currentItem()->text(0), "5340");
                  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
              }),
              5340);
}

TEST_F(MeshChooserDialog, EnterAloneTakesTheLargestAndTheArrowsMoveDown)
{
    // Nothing is typed here, so Enter takes the row the dialog starts on, the one with the most
    // records.
    EXPECT_EQ(Choose([](MeshChooser* dialog) { QTest::keyClick(dialog, Qt::Key_Return); }), 5339);
    EXPECT_EQ(Choose([](MeshChooser* dialog) {
                  auto* list = dialog->findChild<QTreeWidget*>("meshList");
                  list->setFocus();
                  // Down from the first row lands on 5239, and the code field is set to the new
                  // row's code.
                  QTest::keyClick(list, Qt::Key_Down);
                  EXPECT_EQ(Code(dialog)->text(), "5239");
                  QTest::keyClick(list, Qt::Key_Return);
              }),
              5239);
}

TEST_F(MeshChooserDialog, ACodeNotListedIsNotTakenAndEscapeDeclines)
{
    EXPECT_EQ(Choose([](MeshChooser* dialog) {
                  // 1234 is not among the listed codes, so Enter must leave the dialog open rather
                  // than accept it.
                  QTest::keyClicks(Code(dialog), "1234");
                  QTest::keyClick(Code(dialog), Qt::Key_Return);
                  EXPECT_TRUE(dialog->isVisible());
                  QTest::keyClick(Code(dialog), Qt::Key_Escape);
              }),
              std::nullopt);
    // Digits typed to the dialog itself reach the code.
    EXPECT_EQ(Choose([](MeshChooser* dialog) {
                  QTest::keyClicks(dialog, "5239");
                  EXPECT_EQ(Code(dialog)->text(), "5239");
                  // Key_Enter is the keypad key; it accepts the typed code just as Return does.
                  QTest::keyClick(dialog, Qt::Key_Enter);
              }),
              5239);
}

TEST(MeshChooserLook, ALongFileNameIsShortenedNotWidened)
{
    // The dialogs are only constructed here and never run, so no ModalDriver is needed.
    const std::vector<MeshChoice> meshes = MeshChoices({{5339, 4}, {5340, 1}});
    const MeshChooser usual(nullptr, "/data/L03-18M-13-jgd.dat", meshes);
    const QString longName = "L03-18M-13-jgd-" + QString(300, QLatin1Char('x')) + ".dat";
    const MeshChooser chooser(nullptr, "/data/" + longName, meshes);
    // As wide as for a short name, so that its buttons stay on the screen.
    EXPECT_EQ(chooser.sizeHint().width(), usual.sizeHint().width());
    const auto* prompt = chooser.findChild<QLabel*>("prompt");
    ASSERT_NE(prompt, nullptr);
    // The file name is the prompt's first line. It keeps its start and end and drops the middle
    // behind an ellipsis (U+2026), while the tooltip keeps the whole name.
    const QString first = prompt->text().section(QLatin1Char('\n'), 0, 0);
    EXPECT_TRUE(first.startsWith("L03-18M-13-jgd-x")) << first.toStdString();
    EXPECT_TRUE(first.endsWith("x.dat")) << first.toStdString();
    EXPECT_TRUE(first.contains(QChar(0x2026)));
    EXPECT_EQ(prompt->toolTip(), longName);
    EXPECT_EQ(usual.findChild<QLabel*>("prompt")->text().section(QLatin1Char('\n'), 0, 0), "L03-18M-13-jgd.dat");
}

TEST(UnifiedEndToEnd, AZipChosenTypedAndConvertedInTheRealWindow)
{
    TempDir dir;
    // Each file is written and then zipped, and the loose copies are removed so that only the
    // archive can be opened.
    WriteBytes(dir / "L03-51M-13-tky.dat", UnifiedText(UnifiedLayout::Survey1976, ThreeMeshes(kEarlyCodes)));
    WriteBytes(dir / "L03-18M-13-jgd.dat", UnifiedText(UnifiedLayout::Survey2006, ThreeMeshes(kLaterCodes)));
    Zip(dir / "L03-13.zip", {dir / "L03-51M-13-tky.dat", dir / "L03-18M-13-jgd.dat"});
    fs::remove(dir / "L03-51M-13-tky.dat");
    fs::remove(dir / "L03-18M-13-jgd.dat");

    QtPlatform platform;
    Form1 form(platform);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    ASSERT_TRUE(Activate(&form));

    // The three steps run in the order the window opens its dialogs: first the file dialog, then
    // the choice of file inside the zip, then the mesh chooser.
    ModalDriver driver;
    driver.TypeIntoFileDialog(QPath(dir / "L03-13.zip"));
    driver.OnDialog<QInputDialog>([](QInputDialog* dialog) {
        auto* files = dialog->findChild<QComboBox*>();
        ASSERT_NE(files, nullptr);
        EXPECT_EQ(files->count(), 2);
        files->setFocus();
        // Down moves to the combo's second entry. The output name proposed later shows that this
        // is L03-18M-13-jgd.dat.
        QTest::keyClick(files, Qt::Key_Down);
        QTest::keyClick(files, Qt::Key_Return);
    });
    driver.OnDialog<MeshChooser>([](MeshChooser*) {
        QTest::keyClicks(QApplication::focusWidget(), "5239");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    });
    QTest::mouseClick(form.CmdInputFile, Qt::LeftButton);
    ASSERT_TRUE(driver.Finished());
    // The input label shows the path, a full-width space and the chosen mesh.
    EXPECT_EQ(form.LabelInputFile->text(), QPath(dir / "L03-13.zip") + "　（1次メッシュ 5239）");

    // Opened again, the dialog lists the downloads beside the one chosen.
    driver.OnFileDialog([](QFileDialog* dialog) {
        auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        ASSERT_NE(types, nullptr);
        // Index 1 is the download data filter, which is selected because the last file chosen was
        // a zip.
        EXPECT_EQ(types->currentIndex(), 1);
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    QTest::mouseClick(form.CmdInputFile, Qt::LeftButton);
    ASSERT_TRUE(driver.Finished());

    driver.OnFileDialog([](QFileDialog* dialog) {
        auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
        // The proposed output name is built from the chosen file's base name and the mesh code.
        EXPECT_EQ(edit->text(), QString("L03-18M-13-jgd-5239.bmp"));
        QTest::keyClick(edit, Qt::Key_Return);
    });
    QTest::mouseClick(form.CmdOutputFile, Qt::LeftButton);
    ASSERT_TRUE(driver.Finished());

    // The title is checked to make sure the box that closes the run is the conversion-complete
    // message, not an error.
    driver.PressInMessageBox(Qt::Key_Return, [](QMessageBox* box) { EXPECT_EQ(box->windowTitle(), QString("変換完了")); });
    QTest::mouseClick(form.CmdConvStart, Qt::LeftButton);
    ASSERT_TRUE(driver.Finished());
    // The bitmap must show only mesh 5239 of the three, coloured with the 1991 classification.
    ExpectMap(dir / "L03-18M-13-jgd-5239.bmp", ExpectedMap(ThreeMeshes(kLaterCodes), 5239, ClassificationOf(Survey::Of1991)));
}

}  // namespace
}  // namespace kasumida::testing
