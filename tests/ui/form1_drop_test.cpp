/*
 * Tests that the window takes exactly one dropped local file as its conversion source, from
 * whichever control is under the pointer. DragAndDrop replays the enter, move and drop sequence
 * and stops at the first refusal, as the window system does. It can also leave the window's posted
 * follow-up work queued. Refused names get the open dialog's warning through the scripted
 * platform, and other drags are refused outright. The tests also check that a move is never
 * reported back to the dragging program and that drops during a conversion change nothing.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

#include "tests/ui/form_support.h"

namespace kasumida::testing {
namespace {

namespace fs = std::filesystem;

// Lines are split with \r as the scripted platform records them; the real message box in the
// end-to-end test shows the same text with \n.
const QString kRefusal = QStringLiteral("\rこのファイル形式はサポートしていません。\rファイルを指定しなおしてください。");
constexpr Qt::DropActions kCopyOrMove = Qt::CopyAction | Qt::MoveAction;

struct DropOutcome {
    bool accepted = false;  // the drag was accepted on entering, moving and dropping
    // Stays IgnoreAction unless the final drop event itself was accepted.
    Qt::DropAction action = Qt::IgnoreAction;
};

// The caller owns the returned object: FileUrl wraps it in a unique_ptr, and the folder and text
// test deletes its own.
QMimeData* Urls(const QList<QUrl>& urls)
{
    auto* data = new QMimeData;
    data->setUrls(urls);
    return data;
}

// Drags data over the control onto the window and drops it there, as the
// window system delivers it: to the control under the pointer, or the nearest
// of its parents that takes drops. With deliver, the window then gets to
// handle what the drop left it to do.
DropOutcome DragAndDrop(QWidget* control, const QMimeData& data, Qt::DropActions possible = kCopyOrMove,
                        bool deliver = true)
{
    QWidget* window = control->window();
    const QPoint where = control->mapTo(window, control->rect().center());
    // childAt returns null when the point is on the window itself, so the window becomes the
    // starting target.
    QWidget* target = window->childAt(where);
    if (!target)
        target = window;
    // Walks up to the nearest widget taking drops; the isWindow check stops the walk at the top
    // instead of reaching a null parent.
    while (!target->acceptDrops() && !target->isWindow())
        target = target->parentWidget();
    const QPoint at = target->mapFrom(window, where);

    DropOutcome outcome;
    QDragEnterEvent enter(at, possible, &data, Qt::LeftButton, Qt::NoModifier);
    // Each event is set to ignored before sending, so isAccepted afterwards reflects only what the
    // target's handler decided.
    enter.ignore();
    QCoreApplication::sendEvent(target, &enter);
    // A refused enter ends the drag here, with no move or drop, leaving the outcome not accepted.
    if (!enter.isAccepted())
        return outcome;
    QDragMoveEvent move(at, possible, &data, Qt::LeftButton, Qt::NoModifier);
    move.ignore();
    QCoreApplication::sendEvent(target, &move);
    if (!move.isAccepted())
        return outcome;
    QDropEvent drop(at, possible, &data, Qt::LeftButton, Qt::NoModifier);
    drop.ignore();
    QCoreApplication::sendEvent(target, &drop);
    outcome = {drop.isAccepted(), drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction};
    // Runs whatever the drop handler posted for later; with deliver false it stays queued, which
    // the job test uses to deliver it mid-conversion.
    if (deliver)
        QCoreApplication::sendPostedEvents();
    return outcome;
}

class DropTest : public WindowTest {
protected:
    std::unique_ptr<QMimeData> FileUrl(std::string_view name) const
    {
        return std::unique_ptr<QMimeData>(Urls({QUrl::fromLocalFile(PathOf(name))}));
    }
};

TEST_F(DropTest, ADroppedFileIsChosenAsTheSourceOnAnyControl)
{
    // Dropped on the window's controls, on the already chosen files too.
    for (QWidget* control : std::initializer_list<QWidget*>{form.LabelInputFile, form.CmdOutputFile, form.LabelStatus,
                                                            form.centralWidget()}) {
        // Both files are chosen again each round, so every drop replaces an already chosen source
        // while the destination stays.
        ChooseFiles(PathOf("kyushu.lus"), PathOf("map.bmp"));
        const auto data = FileUrl("SHIKOKU.LUS");
        const DropOutcome outcome = DragAndDrop(control, *data);
        EXPECT_TRUE(outcome.accepted);
        EXPECT_EQ(StateOf(form), (WindowState{PathOf("SHIKOKU.LUS"), PathOf("map.bmp"), true, false}));
        EXPECT_EQ(EnabledCommands(form), kReadyToConvert);
        // No dialog or box was requested for a drop.
        EXPECT_TRUE(platform.calls.empty());
    }
    // The destination dialog proposes the dropped file's name with ".bmp".
    platform.Reply(ScriptedPlatform::Cancel{});
    // The proposal follows the last drop: SHIKOKU.LUS becomes SHIKOKU.bmp in the same folder.
    form.SelectOutputFile();
    EXPECT_EQ(platform.calls, (std::vector<PlatformCall>{SaveBitmap(PathOf("SHIKOKU.bmp"))}));
}

TEST_F(DropTest, TheDraggingProgramIsNeverToldTheFileMoved)
{
    const auto data = FileUrl("kyushu.lus");
    struct Case {
        Qt::DropActions possible;
        bool accepted;
        Qt::DropAction action;
    };
    // Copy is preferred when offered; without it a link is taken; move alone is refused, so Move
    // is never the result.
    const Case cases[] = {
        {Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, true, Qt::CopyAction},
        {Qt::MoveAction | Qt::LinkAction, true, Qt::LinkAction},
        {Qt::MoveAction, false, Qt::IgnoreAction},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.possible.toInt());
        // A fresh window per case, so one case's accepted drop cannot leave InputFileName set for
        // the next.
        ScriptedPlatform script;
        Form1 window(script);
        const DropOutcome outcome = DragAndDrop(window.LabelInputFile, *data, c.possible);
        EXPECT_EQ(outcome.accepted, c.accepted);
        EXPECT_EQ(outcome.action, c.action);
        EXPECT_EQ(window.InputFileName, c.accepted ? PathOf("kyushu.lus") : QString());
    }
}

TEST_F(DropTest, ARefusedNameIsWarnedAboutAsInTheOpenDialog)
{
    ChooseFiles(PathOf("kyushu.lus"), PathOf("map.bmp"));
    const auto data = FileUrl("shikoku.Lus");
    // The drag itself is accepted; the refusal comes afterwards as a warning, leaving both chosen
    // files as they were.
    EXPECT_TRUE(DragAndDrop(form.LabelInputFile, *data).accepted);
    EXPECT_EQ(platform.calls, (std::vector<PlatformCall>{Warning(PathOf("shikoku.Lus") + kRefusal)}));
    EXPECT_EQ(StateOf(form), (WindowState{PathOf("kyushu.lus"), PathOf("map.bmp"), false, false}));
}

TEST_F(DropTest, AnythingButOneLocalFileIsNotAccepted)
{
    // A folder with a source-like name, so the refusal cannot rest on the name alone.
    fs::create_directory(dir / "maps.lus");
    std::vector<std::pair<const char*, QMimeData*>> drags = {
        {"two files", Urls({QUrl::fromLocalFile(PathOf("a.lus")), QUrl::fromLocalFile(PathOf("b.lus"))})},
        {"a web address", Urls({QUrl(QStringLiteral("https://example.org/kyushu.lus"))})},
        {"a folder", Urls({QUrl::fromLocalFile(PathOf("maps.lus"))})},
        {"no address", Urls({})},
        {"text", new QMimeData},
    };
    // The last entry carries the path only as plain text, with no URL.
    drags.back().second->setText(PathOf("kyushu.lus"));
    for (const auto& [what, data] : drags) {
        SCOPED_TRACE(what);
        EXPECT_FALSE(DragAndDrop(form.LabelInputFile, *data).accepted);
        delete data;
    }
    EXPECT_TRUE(platform.calls.empty());
    // Nothing was chosen and no box was shown for any of the five drags.
    EXPECT_EQ(StateOf(form), (WindowState{{}, {}, true, false}));
}

TEST_F(DropTest, NothingHappensWhileAJobRuns)
{
    WriteBytes(dir / "kyushu.lus", Record("53394501", RepeatField("01", 100)));
    ChooseFiles(PathOf("kyushu.lus"), PathOf("map.bmp"));
    const auto data = FileUrl("shikoku.lus");
    const auto refused = FileUrl("shikoku.txt");
    // The hook runs at each event point of the job; the drags are tried only at the first, while
    // the conversion is under way.
    platform.atEventPoint = [&] {
        if (platform.eventPoints != 1)
            return;
        EXPECT_FALSE(DragAndDrop(form.LabelInputFile, *data).accepted);
        EXPECT_FALSE(DragAndDrop(form.LabelInputFile, *refused).accepted);
        EXPECT_EQ(form.InputFileName, PathOf("kyushu.lus"));
    };
    form.ConvertToBitmap();
    // Only the completion box, so the refused name dropped mid-job raised no warning.
    ASSERT_EQ(platform.calls.size(), 1u);
    EXPECT_EQ(std::get<MessageBoxRequest>(platform.calls[0]).title, QString("変換完了"));
    EXPECT_EQ(StateOf(form), (WindowState{{}, {}, true, false}));

    // A drop taken just before a job starts is let go when the window gets to
    // it inside the job.
    ChooseFiles(PathOf("kyushu.lus"), PathOf("map.bmp"));
    // Accepted before the job, but its posted handling is kept queued.
    ASSERT_TRUE(DragAndDrop(form.LabelInputFile, *refused, kCopyOrMove, false).accepted);
    platform.atEventPoint = [&] {
        // Delivering the held drop inside the job must neither change the source nor warn.
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(form.InputFileName, PathOf("kyushu.lus"));
    };
    form.ConvertToBitmap();
    ASSERT_EQ(platform.calls.size(), 1u);
    EXPECT_EQ(std::get<MessageBoxRequest>(platform.calls[0]).title, QString("変換完了"));
    // Anything still queued after the job is delivered too; the cleared state must survive it.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(StateOf(form), (WindowState{{}, {}, true, false}));
}

}  // namespace
}  // namespace kasumida::testing
