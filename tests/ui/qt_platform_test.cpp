/*
 * These tests drive QtPlatform's Qt side through real widgets: Windows-style filter strings turned
 * into Qt name filters, message boxes and how their text is broken into lines, file and folder
 * dialogs, the checklist of meshes, and finding and showing the help document. For each dialog
 * test a ModalDriver step is queued first. The blocking platform call is made next, and the driver
 * acts on the dialog from its timer while the modal loop runs. Finished() then confirms that every
 * queued dialog really opened. The last tests read the built help document and check that it names
 * every message, class and colour the program uses.
 */
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <utility>

#include <QListView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QListWidget>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QUrl>

#include <gtest/gtest.h>

#include "tests/core/test_support.h"
#include "tests/ui/form_support.h"
#include "tests/ui/modal_driver.h"
#include "ui/help_viewer.h"
#include "ui/messages.h"
#include "ui/qt_platform.h"

namespace kasumida::testing {
namespace {

namespace fs = std::filesystem;

TEST(QtNameFilters, EachTextKeepsItsWordingAndMatchesAsOnTheDesktop)
{
    // Each description is kept word for word, and its patterns are added in parentheses. ';'
    // becomes a space and "*.*" becomes "*", so "Pictures|*.bmp;*.dib" gives "Pictures (*.bmp
    // *.dib)".
    EXPECT_EQ(QtNameFilters("土地利用データファイル (*.lus)|*.lus|すべてのﾌｧｲﾙ (*.*)|*.*"),
              (QStringList{"土地利用データファイル (*.lus) (*.lus)", "すべてのﾌｧｲﾙ (*.*) (*)"}));
    EXPECT_EQ(QtNameFilters("Windows ﾋﾞｯﾄﾏｯﾌﾟ (*.bmp)|*.bmp"), (QStringList{"Windows ﾋﾞｯﾄﾏｯﾌﾟ (*.bmp) (*.bmp)"}));
    EXPECT_EQ(QtNameFilters("Pictures|*.bmp;*.dib"), (QStringList{"Pictures (*.bmp *.dib)"}));
    EXPECT_EQ(QtNameFilters(messages::kSourceFilter),
              (QStringList{"土地利用データファイル (*.lus) (*.lus)", "国土数値情報 ﾀﾞｳﾝﾛｰﾄﾞﾃﾞｰﾀ (*.zip;*.dat;*.shp) (*.zip *.dat *.shp)",
                           "すべてのﾌｧｲﾙ (*.*) (*)"}));
    // An empty filter string gives no filters at all.
    EXPECT_EQ(QtNameFilters(""), QStringList());
}

TEST(QtMessageBox, LooksAnswersAndLineBreaksAsAsked)
{
    struct Case {
        MessageBoxRequest message;
        QMessageBox::Icon icon;
        Qt::Key key;
        MsgAnswer answer;
    };
    // The markup and the ampersand must reach the box literally, and each '\r' must become '\n'. A
    // doubled '\r' leaves an empty line.
    const QString text = "a <b>path</b> & more\rline two\r\rline four";
    // With Yes/No buttons, Return presses the default button, Escape answers No, and Y triggers
    // the "&Y" mnemonic. With a single OK button, even Escape answers Ok.
    const Case cases[] = {
        {{MsgIcon::Exclamation, MsgButtons::Ok, MsgAnswer::Ok, "KASUMIDA（霞田）", text},
         QMessageBox::Warning, Qt::Key_Return, MsgAnswer::Ok},
        {{MsgIcon::Critical, MsgButtons::Ok, MsgAnswer::Ok, "KASUMIDA（霞田）", text},
         QMessageBox::Critical, Qt::Key_Escape, MsgAnswer::Ok},
        {{MsgIcon::Information, MsgButtons::Ok, MsgAnswer::Ok, "バージョン情報", text},
         QMessageBox::Information, Qt::Key_Return, MsgAnswer::Ok},
        {{MsgIcon::None, MsgButtons::Ok, MsgAnswer::Ok, "変換完了", text}, QMessageBox::NoIcon, Qt::Key_Return,
         MsgAnswer::Ok},
        {{MsgIcon::Exclamation, MsgButtons::YesNo, MsgAnswer::No, "凡例ファイル", text}, QMessageBox::Warning,
         Qt::Key_Return, MsgAnswer::No},
        {{MsgIcon::Exclamation, MsgButtons::YesNo, MsgAnswer::No, "凡例ファイル", text}, QMessageBox::Warning,
         Qt::Key_Escape, MsgAnswer::No},
        {{MsgIcon::Exclamation, MsgButtons::YesNo, MsgAnswer::No, "凡例ファイル", text}, QMessageBox::Warning,
         Qt::Key_Y, MsgAnswer::Yes},
        {{MsgIcon::Exclamation, MsgButtons::YesNo, MsgAnswer::Yes, "凡例ファイル", text}, QMessageBox::Warning,
         Qt::Key_Return, MsgAnswer::Yes},
    };
    QtPlatform platform;
    for (const Case& c : cases) {
        // Titles repeat across cases, so the icon number is added to the trace to tell them apart.
        SCOPED_TRACE(c.message.title.toStdString() + " " + std::to_string(static_cast<int>(c.message.icon)));
        ModalDriver driver;
        driver.PressInMessageBox(c.key, [&](QMessageBox* box) {
            EXPECT_EQ(box->icon(), c.icon);
            EXPECT_EQ(box->windowTitle(), c.message.title);
            EXPECT_EQ(box->text(), QString("a <b>path</b> & more\nline two\n\nline four"));
            EXPECT_EQ(box->textFormat(), Qt::PlainText);
            if (c.message.buttons == MsgButtons::Ok) {
                EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
                EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Ok));
            } else {
                EXPECT_EQ(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
                EXPECT_EQ(box->defaultButton(),
                          box->button(c.message.defaultButton == MsgAnswer::Yes ? QMessageBox::Yes : QMessageBox::No));
                EXPECT_EQ(box->button(QMessageBox::Yes)->text(), QString("はい(&Y)"));
                EXPECT_EQ(box->button(QMessageBox::No)->text(), QString("いいえ(&N)"));
            }
        });
        // The driver acts while MsgBox waits in its modal loop, so the answer reflects the key
        // pressed.
        EXPECT_EQ(platform.MsgBox(nullptr, c.message), c.answer);
        EXPECT_TRUE(driver.Finished());
    }
}

// The lines of a message as its text will be laid out: explicit lines whole,
// long ones broken only where a line may end.
TEST(DisplayText, KeepsLinesWholeAndBreaksLongOnesBetweenWords)
{
    QFont font;
    font.setPixelSize(16);
    const QFontMetrics metrics(font);
    const QString notFound = messages::kSourceNotFound;
    const QString path = "/home/user/データ/土地利用/九州地方/長崎県/kyushu.lus";
    const QString longName = "/data/" + QString(60, QChar(u'あ')) + ".lus";

    // Lines that fit stay as they are, empty ones included.
    const QString fitting = "/data/a.lus\r\r" + notFound;
    // The width is exactly the advance of the longest line, so that line fits with nothing to
    // spare and must not be broken.
    EXPECT_EQ(DisplayText(fitting, metrics, metrics.horizontalAdvance(notFound)),
              "/data/a.lus\n\n" + notFound);

    struct Case {
        const char* what;
        QString line;
        int width;
        // A break before the opening bracket 「 leaves a line ending in ル, which is why ル appears
        // among the allowed endings.
        QString breaksAfter;  // what each line but the last ends in
    };
    const Case cases[] = {
        {"a path, at its separators", path, metrics.horizontalAdvance("/home/user/データ/"), "/"},
        {"a failure, at a separator or after a closing mark",
         "ファイル「" + path + "」を保存できません。", metrics.horizontalAdvance("/home/user/データ/土地利用/"),
         "/」ル"},
        {"a name longer than a line, anywhere", longName, metrics.horizontalAdvance(QString(20, QChar(u'あ'))),
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QStringList lines = DisplayText(c.line, metrics, c.width).split('\n');
        ASSERT_GE(lines.size(), 2);
        // Joining the lines must give back the input, so breaking only inserts '\n' and never
        // drops or adds a character.
        EXPECT_EQ(lines.join(QString()), c.line);
        for (qsizetype i = 0; i < lines.size(); ++i) {
            EXPECT_LE(metrics.horizontalAdvance(lines[i]), c.width) << lines[i].toStdString();
            if (!c.breaksAfter.isEmpty() && i + 1 < lines.size()) {
                EXPECT_TRUE(c.breaksAfter.contains(lines[i].back())) << lines[i].toStdString();
            }
        }
    }
}

// The lines of a shown box's text, as its label has laid them out.
QStringList LaidOutLines(QMessageBox* box)
{
    // qt_msgbox_label is the object name QMessageBox gives its text label.
    auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    auto* document = label != nullptr ? label->findChild<QTextDocument*>() : nullptr;
    if (document == nullptr) {
        ADD_FAILURE() << "the box's text is not laid out in a document";
        return {};
    }
    // Grabbing paints the label, which forces its document to be laid out before its lines are
    // read.
    label->grab();  // lays the text out as it is painted
    QStringList lines;
    // Each block is one explicit line, and every QTextLine in its layout is one line as painted,
    // including wraps the label made itself.
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        for (int i = 0; i < block.layout()->lineCount(); ++i) {
            const QTextLine line = block.layout()->lineAt(i);
            lines << block.text().mid(line.textStart(), line.textLength());
        }
    return lines;
}

TEST(QtMessageBox, KeepsEachLineWholeAndBreaksLongPathsAtSeparators)
{
    const QString notFound = messages::kSourceNotFound;
    QString longPath;
    // Twelve folder names of 12 characters each make a path far wider than any box, so DisplayText
    // has to break it.
    for (int i = 0; i < 12; ++i)
        longPath += QStringLiteral("/土地利用データの置き場所%1").arg(i);
    longPath += "/kyushu.lus";
    QtPlatform platform;
    for (const QString& path : {QStringLiteral("/data/kyushu.lus"), longPath}) {
        SCOPED_TRACE(path.toStdString());
        ModalDriver driver;
        QStringList laidOut;
        QString shown;
        driver.PressInMessageBox(Qt::Key_Return, [&](QMessageBox* box) {
            laidOut = LaidOutLines(box);
            shown = box->text();
        });
        platform.MsgBox(nullptr, {MsgIcon::Exclamation, MsgButtons::Ok, MsgAnswer::Ok, messages::kProgramTitle,
                                  path + "\r\r" + notFound});
        ASSERT_TRUE(driver.Finished());
        // The box breaks no line of its own.
        EXPECT_EQ(laidOut, shown.split('\n'));
        ASSERT_GE(laidOut.size(), 3);
        EXPECT_EQ(laidOut.last(), notFound);
        EXPECT_EQ(laidOut[laidOut.size() - 2], QString());
        // Everything above the empty line and the message is the path. Joined, it must give back
        // the path, and every line but the last must end at a '/'.
        const QStringList pathLines = laidOut.mid(0, laidOut.size() - 2);
        EXPECT_EQ(pathLines.join(QString()), path);
        for (qsizetype i = 0; i + 1 < pathLines.size(); ++i)
            EXPECT_TRUE(pathLines[i].endsWith('/')) << pathLines[i].toStdString();
        if (path == longPath) {
            EXPECT_GT(pathLines.size(), 1);
        }
    }
}

class QtFileDialogTest : public ::testing::Test {
protected:
    // QPath turns a path under the test's temporary folder into the QString the platform takes.
    QString PathOf(std::string_view name) const { return QPath(dir / name); }

    QtPlatform platform;
    TempDir dir;
};

TEST_F(QtFileDialogTest, OpenTakesANameThatDoesNotExistAndShowsTheFileTypes)
{
    WriteBytes(dir / "a.lus", "");
    ModalDriver driver;
    driver.OnFileDialog([&](QFileDialog* dialog) {
        // The dialog opens in the folder of the proposed file, with its name already filled in.
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptOpen);
        EXPECT_EQ(QDir(dialog->directory()), QDir(QPath(dir.Path())));
        auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        ASSERT_NE(types, nullptr);
        ASSERT_EQ(types->count(), 3);
        EXPECT_EQ(types->itemText(0), QString("土地利用データファイル (*.lus)"));
        EXPECT_EQ(types->itemText(1), QString("国土数値情報 ﾀﾞｳﾝﾛｰﾄﾞﾃﾞｰﾀ (*.zip;*.dat;*.shp)"));
        EXPECT_EQ(types->itemText(2), QString("すべてのﾌｧｲﾙ (*.*)"));
        // The filter index argument counts from 1, so index 1 selects combo entry 0.
        EXPECT_EQ(types->currentIndex(), 0);
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->text(), QString("a.lus"));
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, "not-yet.lus");
        QTest::keyClick(edit, Qt::Key_Return);
    });
    // The open dialog accepts a name that does not exist yet and returns its full path.
    EXPECT_EQ(platform.ShowOpen(nullptr, messages::kSourceFilter, 1, PathOf("a.lus")), PathOf("not-yet.lus"));

    driver.PressInFileDialog(Qt::Key_Escape);
    EXPECT_EQ(platform.ShowOpen(nullptr, messages::kSourceFilter, 1, PathOf("a.lus")), std::nullopt);

    // The downloads' type chosen when the window asks for it.
    driver.OnFileDialog([](QFileDialog* dialog) {
        auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        ASSERT_NE(types, nullptr);
        EXPECT_EQ(types->currentIndex(), 1);
        EXPECT_EQ(dialog->selectedNameFilter(), QString("国土数値情報 ﾀﾞｳﾝﾛｰﾄﾞﾃﾞｰﾀ (*.zip;*.dat;*.shp)"));
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    // Index 2 selects the download data filter, the combo's second entry.
    EXPECT_EQ(platform.ShowOpen(nullptr, messages::kSourceFilter, 2, PathOf("L03-18M-13.dat")), std::nullopt);
}

TEST_F(QtFileDialogTest, SaveAsksNothingAndAddsNoExtension)
{
    WriteBytes(dir / "old.bmp", "old");
    ModalDriver driver;
    driver.OnFileDialog([](QFileDialog* dialog) {
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
        EXPECT_EQ(dialog->defaultSuffix(), QString());
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->text(), QString("old.bmp"));
        // Accepting the existing old.bmp raises no overwrite question; had one opened, the driver
        // would have failed on an unexpected box.
        QTest::keyClick(edit, Qt::Key_Return);
    });
    EXPECT_EQ(platform.ShowSave(nullptr, messages::kBitmapFilter, 1, PathOf("old.bmp")), PathOf("old.bmp"));

    driver.TypeIntoFileDialog("map");
    // No suffix is added to a name typed without one, so "map" comes back unchanged.
    EXPECT_EQ(platform.ShowSave(nullptr, messages::kBitmapFilter, 1, PathOf("old.bmp")), PathOf("map"));

    // A bare proposal opens where the last file was chosen.
    driver.OnFileDialog([&](QFileDialog* dialog) {
        EXPECT_EQ(QDir(dialog->directory()), QDir(QPath(dir.Path())));
        QTest::keyClick(dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")), Qt::Key_Return);
    });
    // The proposal has no folder, so the dialog opens in the folder of the last file chosen
    // through this platform, which is the test folder.
    EXPECT_EQ(platform.ShowSave(nullptr, messages::kBitmapFilter, 1, "LUS-凡例.bmp"), PathOf("LUS-凡例.bmp"));
    // The dialogs only return names, so the existing file keeps its contents.
    EXPECT_EQ(ReadBytes(dir / "old.bmp"), "old");
}

// Qt's file dialog remembers the folder it was last in, in Qt's own settings
// file: a test run keeps that out of the settings of the user who runs it.
TEST_F(QtFileDialogTest, LeavesTheUsersOwnSettingsAlone)
{
    const passwd* user = ::getpwuid(::getuid());
    ASSERT_NE(user, nullptr);
    const fs::path own = fs::path(user->pw_dir) / ".config/QtProject.conf";
    // This is the test folder as a file URL with no trailing slash, the form in which the dialog
    // records the last folder it was in.
    const std::string folder = QUrl::fromLocalFile(PathOf("")).toString(QUrl::StripTrailingSlash).toStdString();

    WriteBytes(dir / "a.lus", "");
    ModalDriver driver;
    driver.TypeIntoFileDialog("a.lus");
    ASSERT_EQ(platform.ShowOpen(nullptr, messages::kSourceFilter, 1, PathOf("a.lus")), PathOf("a.lus"));

    // The dialog wrote down this test's folder, somewhere else.
    const fs::path used = QSettings(QSettings::UserScope, QStringLiteral("QtProject")).fileName().toStdString();
    EXPECT_NE(fs::weakly_canonical(used), fs::weakly_canonical(own));
    EXPECT_NE(ReadBytes(used).find(folder), std::string::npos) << used << " does not mention " << folder;
    EXPECT_EQ(ReadBytes(own).find(folder), std::string::npos) << own << " mentions " << folder;
}

TEST_F(QtFileDialogTest, ListsDataFilesWhateverTheCaseOfTheirEnding)
{
    for (const char* name : {"a.lus", "B.LUS", "c.bmp"})
        WriteBytes(dir / name, "");
    ModalDriver driver;
    QStringList listed;
    driver.OnFileDialog([&](QFileDialog* dialog) {
        auto* view = dialog->findChild<QListView*>(QStringLiteral("listView"));
        ASSERT_NE(view, nullptr);
        // The folder's files appear in the model only after it loads in the background, so the
        // test waits for the two expected rows. It then waits a little longer so that a third row,
        // if any, would show up too.
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->model()->rowCount(view->rootIndex()) >= 2; }));
        QTest::qWait(100);  // let the folder finish loading
        for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row) {
            const QModelIndex index = view->model()->index(row, 0, view->rootIndex());
            // Files that fail the filter may be hidden or greyed out rather than removed, so only
            // rows that are visible and enabled count as listed.
            if (!view->isRowHidden(row) && view->model()->flags(index).testFlag(Qt::ItemIsEnabled))
                listed << index.data().toString();
        }
        // Rejecting closes the dialog; only the list gathered before that matters.
        dialog->reject();
    });
    platform.ShowOpen(nullptr, messages::kSourceFilter, 1, PathOf("a.lus"));
    listed.sort();
    EXPECT_EQ(listed, (QStringList{"B.LUS", "a.lus"}));
}

// --- Help ---------------------------------------------------------------------------

TEST_F(QtFileDialogTest, AFolderIsChosenAsAFolder)
{
    fs::create_directory(dir / "2021");
    WriteBytes(dir / "a.lus", "");
    ModalDriver driver;
    driver.TypeIntoFileDialog("2021", [&](QFileDialog* dialog) {
        // The dialog is in folder mode and lists only folders.
        EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
        EXPECT_TRUE(dialog->testOption(QFileDialog::ShowDirsOnly));
        EXPECT_EQ(QDir(dialog->directory()), QDir(QPath(dir.Path())));
    });
    // Typing a folder's name returns that folder's path.
    EXPECT_EQ(platform.ShowFolder(nullptr, PathOf("")), PathOf("2021"));
    driver.PressInFileDialog(Qt::Key_Escape);
    EXPECT_EQ(platform.ShowFolder(nullptr, PathOf("")), std::nullopt);
}

TEST(QtMeshesChooser, TicksThoseChosenAndGivesThoseTicked)
{
    QtPlatform platform;
    const std::vector<MeshChoice> meshes{{5339, "west", 10}, {5340, "east", 20}, {5439, "north", 30}};
    ModalDriver driver;
    // The checklist is a plain QDialog, so it is matched by that class.
    driver.OnDialog<QDialog>([](QDialog* dialog) {
        auto* list = dialog->findChild<QListWidget*>();
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->count(), 3);
        // The ticks start on the codes passed as already chosen, 5339 and 5439.
        EXPECT_EQ(list->item(0)->checkState(), Qt::Checked);
        EXPECT_EQ(list->item(1)->checkState(), Qt::Unchecked);
        EXPECT_EQ(list->item(2)->checkState(), Qt::Checked);
        list->item(0)->setCheckState(Qt::Unchecked);
        list->item(1)->setCheckState(Qt::Checked);
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    // The result is the ticked codes in list order: 5340 and 5439.
    EXPECT_EQ(platform.ChooseMeshes(nullptr, "?", meshes, {5339, 5439}), (std::vector<int>{5340, 5439}));

    // With none ticked there is nothing to compare: OK waits.
    driver.OnDialog<QDialog>([](QDialog* dialog) {
        auto* list = dialog->findChild<QListWidget*>();
        ASSERT_NE(list, nullptr);
        list->item(0)->setCheckState(Qt::Unchecked);
        // Unticking the last ticked row leaves none, so OK is disabled and only Escape can leave
        // the dialog, which gives nullopt.
        EXPECT_FALSE(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->isEnabled());
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    EXPECT_EQ(platform.ChooseMeshes(nullptr, "?", meshes, {5339}), std::nullopt);
}

TEST(HelpDocumentPlaces, BesideTheProgramThenInTheInstalledData)
{
    // For "Kasumida.hlp" and bin folder /opt/k/bin, the lowercased base name with .html is looked
    // for first under the help folder beside the program, then under share/kasumida/help next to
    // bin.
    EXPECT_EQ(HelpDocumentPlaces("Kasumida.hlp", "/opt/k/bin"),
              (QStringList{"/opt/k/bin/help/kasumida.html", "/opt/k/share/kasumida/help/kasumida.html"}));
}

TEST(HelpViewer, OpensTheDocumentAtItsContentsOrSaysItIsMissing)
{
    TempDir dir;
    const fs::path document = dir / "share/kasumida/help/kasumida.html";
    fs::create_directories(document.parent_path());
    fs::create_directories(dir / "bin");
    WriteBytes(document, "<html><body><p>先頭</p><h2><a name=\"contents\"></a>目次</h2></body></html>");

    // The platform is given the program's folder, so the help is searched for relative to it.
    QtPlatform installed(QPath(dir / "bin"));
    installed.ShowHelp(nullptr, "Kasumida.hlp", kHelpContents);
    ASSERT_NE(installed.Viewer(), nullptr);
    EXPECT_TRUE(installed.Viewer()->isVisible());
    EXPECT_EQ(installed.Viewer()->Browser()->source().toLocalFile(), QPath(document));
    // kHelpContents opens the document at the anchor named "contents".
    EXPECT_EQ(installed.Viewer()->Browser()->source().fragment(), QString("contents"));
    // The viewer is not modal, so the window behind it stays usable.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    // Beside the program wins over the installed data.
    fs::create_directories(dir / "bin/help");
    WriteBytes(dir / "bin/help/kasumida.html", "<html><body>ここ</body></html>");
    installed.ShowHelp(nullptr, "Kasumida.hlp", kHelpContents);
    // Once a copy exists beside the program, it is opened instead of the installed one.
    EXPECT_EQ(installed.Viewer()->Browser()->source().toLocalFile(), QPath(dir / "bin/help/kasumida.html"));

    TempDir empty;
    QtPlatform missing(QPath(empty / "bin"));
    missing.ShowHelp(nullptr, "Kasumida.hlp", kHelpContents);
    ASSERT_NE(missing.Viewer(), nullptr);
    EXPECT_TRUE(missing.Viewer()->isVisible());
    const QString shown = missing.Viewer()->Browser()->toPlainText();
    // When no copy is found, the viewer still opens and says so, listing every place it looked.
    EXPECT_TRUE(shown.contains("ヘルプ ファイルが見つかりません")) << shown.toStdString();
    for (const QString& place : HelpDocumentPlaces("Kasumida.hlp", QPath(empty / "bin")))
        EXPECT_TRUE(shown.contains(place)) << place.toStdString();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    installed.Viewer()->close();
    missing.Viewer()->close();
}

TEST(HelpViewer, EscapeOrCtrlWClosesIt)
{
    TempDir dir;
    fs::create_directories(dir / "bin/help");
    WriteBytes(dir / "bin/help/kasumida.html", "<html><body><h2><a name=\"contents\"></a>目次</h2></body></html>");
    QtPlatform platform(QPath(dir / "bin"));
    const std::pair<Qt::Key, Qt::KeyboardModifiers> keys[] = {{Qt::Key_Escape, Qt::NoModifier},
                                                              {Qt::Key_W, Qt::ControlModifier}};
    // The same platform opens the viewer again for each key, so each key is tried on a visible
    // viewer.
    for (const auto& [key, modifiers] : keys) {
        platform.ShowHelp(nullptr, "Kasumida.hlp", kHelpContents);
        HelpViewer* viewer = platform.Viewer();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer));
        ASSERT_TRUE(Activate(viewer));
        viewer->Browser()->setFocus();  // where the keyboard is while reading
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
        EXPECT_FALSE(viewer->isVisible()) << QKeySequence(key | modifiers).toString().toStdString();
    }
}

// Each message stands in bold, exactly as the window shows it, and right
// after it what it means and what to do, before the next message.
TEST(HelpDocument, SetsEachMessageApart)
{
    // KASUMIDA_HELP_DOCUMENT is the path of the help document, supplied by the build.
    QFile file(QStringLiteral(KASUMIDA_HELP_DOCUMENT));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QTextDocument document;
    document.setHtml(QString::fromUtf8(file.readAll()));
    using namespace messages;
    const QString texts[] = {
        kUnsupportedFormat, kAlreadyExists, kConverted + "\r\r" + kSourcePrefix, kSourceNotFound,
        kLegendWritten + "\r\r" + kLegendPrefix,
        kUnknownSurvey.arg("L03-…") + "\r" + kChooseAgain, kNoMeshes + "\r" + kChooseAgain,
        kZipWithoutLandUse + "\r" + kChooseAgain, kZipDamaged + "\r" + kChooseAgain,
        kZipUnsupported + "\r" + kChooseAgain, kZipTooLarge + "\r" + kChooseAgain,
        "日本語を表示できるフォントが見つかりません。\r"
        "日本語フォント（例: Debian のパッケージ fonts-ipaexfont-gothic）をインストールしてください。",
        "保存が中断されたときに元に戻すための記録を書く場所がありません。",
        "前回、ファイルの保存中にプログラムが終了しました。保存の続きを次のように片付けました。",
    };
    for (const QString& message : texts) {
        SCOPED_TRACE(message.toStdString());
        QTextCursor found;
        // Empty parts are skipped, so a doubled '\r' adds no line to look for. Each line is
        // searched for from where the previous one was found, so the lines must appear in order.
        for (const QString& line : message.split('\r', Qt::SkipEmptyParts)) {
            found = document.find(line, found.isNull() ? 0 : found.position());
            ASSERT_FALSE(found.isNull()) << line.toStdString();
            EXPECT_GE(found.charFormat().fontWeight(), QFont::Bold) << line.toStdString();
        }
        QStringList after;
        // The block right after the message is not checked; the two after that must begin with the
        // meaning and then the action to take.
        for (QTextBlock block = found.block().next(); block.isValid() && after.size() < 3; block = block.next())
            after << block.text();
        ASSERT_EQ(after.size(), 3);
        EXPECT_TRUE(after[1].startsWith("意味: ")) << after[1].toStdString();
        EXPECT_TRUE(after[2].startsWith("対処: ")) << after[2].toStdString();
    }
}

// The help document tells about every message the window can show.
TEST(HelpDocument, ExplainsEveryMessageAndClass)
{
    QFile file(QStringLiteral(KASUMIDA_HELP_DOCUMENT));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QTextDocument document;
    document.setHtml(QString::fromUtf8(file.readAll()));
    const QString text = document.toPlainText();
    using namespace messages;
    const QString texts[] = {kProgramTitle, kUnsupportedFormat, kDestinationTitle, kAlreadyExists, kConverting,
                             kSavingMap, kConvertedTitle, kConverted, kSourcePrefix, kDestinationPrefix,
                             kSourceNotFound, kLegendProposal, kLegendFileTitle, kDrawingLegend, kSavingLegend,
                             kLegendWrittenTitle, kLegendWritten, kLegendPrefix, kVersionTitle};
    for (const QString& message : texts)
        for (const QString& line : message.split('\r', Qt::SkipEmptyParts))
            EXPECT_TRUE(text.contains(line.trimmed())) << line.toStdString();
    // These are the twelve class names the help must mention.
    for (const char* name : {"田", "畑", "果樹園", "その他の樹林地", "森林", "荒地", "建物用地", "幹線交通用地",
                             "その他の用地", "内水地", "海浜", "海水域"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(name))) << name;
    // Each survey's classes of the unified files and of the urban mesh, with their colours.
    for (const Survey survey : {Survey::Of1976, Survey::Of1991, Survey::UrbanOf2009})
        for (const LandUseClass& c : ClassificationOf(survey).classes) {
            const QString name = QString::fromUtf8(c.name.data(), static_cast<qsizetype>(c.name.size()));
            // In the plain text, a class's name is followed by a line giving its red, green and
            // blue values.
            const QString row = name + QStringLiteral("\n%1, %2, %3").arg(c.color.r).arg(c.color.g).arg(c.color.b);
            EXPECT_TRUE(text.contains(row)) << row.toStdString();
        }
    // The "contents" anchor that the viewer opens at must exist in the document.
    EXPECT_TRUE(document.toHtml().contains("contents"));
}

}  // namespace
}  // namespace kasumida::testing
