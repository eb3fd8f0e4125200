/*
 * Collects two survey sides, the first-level meshes to compare and a name prefix for the output
 * files, then runs the comparison and reports the result in one box. Each Choose slot goes through
 * Choose, which asks the platform for a file or folder, describes it with DescribeRegionSide,
 * resets meshes_ to all meshes both sides share, and re-derives destination_ while it still holds
 * the proposed name. Every change ends with the Show methods rewriting the four labels and Update
 * enabling the buttons, so labels and buttons follow older_, newer_, meshes_ and destination_.
 * CompareSurveysNow reads that state, asks before replacing files, and calls CheckRegionPair and
 * then CompareRegion.
 */
#include "ui/compare_dialog.h"

#include <algorithm>
#include <map>
#include <vector>

#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

#include "core/compare/change_outputs.h"
#include "core/error.h"
#include "ui/busy_cursor.h"
#include "ui/dialog_support.h"
#include "ui/mesh_chooser.h"
#include "ui/messages.h"

namespace kasumida {
namespace {

using dialogs::PathOf;
using dialogs::Text;

// What is asked for is the one name the three files share; the files of
// earlier comparisons are listed, and choosing one takes its name.
const QString kCompareFilesFilter = QStringLiteral(
    "比較結果の名前（名前-map.bmp・名前-legend.bmp・名前-table.csv）|*-map.bmp;*-legend.bmp;*-table.csv");

// The width of the labels' lines: a longer name is shortened in its middle,
// whole in the tool tip, so that the dialog keeps its size and no line wraps
// inside a word.
constexpr int kLineWidth = 460;

// Adds a trailing slash only when absolutePath lacks one, so the result can be joined to a bare
// name. For example, "/data/a.lus" gives "/data/", and a file at the root gives "/" rather than
// "//".
QString FolderOf(const QString& path)
{
    const QString folder = QFileInfo(path).absolutePath();
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// A line of at most kLineWidth pixels: name shortened in its middle where
// it must, then tail whole.
QString Fitted(const QLabel* label, const QString& name, const QString& tail = {})
{
    // The name gets the line width minus the tail's advance, and the tail is appended whole. With
    // a 60-pixel tail, the name is elided in its middle to 400 pixels.
    const QFontMetrics metrics = label->fontMetrics();
    return metrics.elidedText(name, Qt::ElideMiddle, kLineWidth - metrics.horizontalAdvance(tail)) + tail;
}

// Builds the second line of a side's label. It starts with the survey year when known, else the
// .lus wording for a Lus survey, else the unknown-year wording. Then comes the data code in
// brackets when there is one, and after a full-width space the side's meshes as MeshesText writes
// them.
QString SurveyWords(const RegionSide& side)
{
    QString what = side.origin.year != 0 ? QStringLiteral("%1 年の調査").arg(side.origin.year)
                   : side.survey == Survey::Lus ? QStringLiteral(".lus ファイル")
                                                : QStringLiteral("年の分からない調査");
    if (!side.origin.dataCode.empty())
        what += QStringLiteral("（%1）").arg(QString::fromStdString(side.origin.dataCode));
    std::vector<int> meshes;
    for (const auto& [mesh, file] : side.meshes)
        meshes.push_back(mesh);
    return what + QStringLiteral("　") + QString::fromStdString(MeshesText(meshes));
}

}  // namespace

CompareDialog::CompareDialog(QWidget* owner, Platform& platform) : QDialog(owner), platform_(platform)
{
    setWindowTitle(QStringLiteral("調査の比較"));
    auto* grid = new QGridLayout(this);
    // The layout fixes the dialog at its size hint, so the user cannot resize it; Fitted keeps
    // each label line within kLineWidth so long names do not widen it.
    grid->setSizeConstraint(QLayout::SetFixedSize);
    grid->setVerticalSpacing(12);
    // Builds one row: the caption in column 0, the button stack in column 1 (with a folder button
    // only when folder is given), and in column 2 a plain-text, unwrapped label tall enough for
    // the given number of lines.
    const auto row = [&](int at, const QString& caption, QPushButton*& button, QPushButton** folder, QLabel*& label,
                         int lines) {
        auto* name = new QLabel(caption, this);
        button = new QPushButton(QStringLiteral("..."), this);
        button->setAutoDefault(false);
        auto* buttons = new QVBoxLayout;
        buttons->setSpacing(4);
        buttons->addWidget(button);
        if (folder != nullptr) {
            *folder = new QPushButton(QStringLiteral("フォルダー..."), this);
            (*folder)->setAutoDefault(false);
            buttons->addWidget(*folder);
        }
        buttons->addStretch();
        label = new QLabel(this);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(false);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setMinimumSize(kLineWidth, lines * label->fontMetrics().lineSpacing());
        // The caption and the button stand beside the first line.
        grid->addWidget(name, at, 0, Qt::AlignLeft | Qt::AlignTop);
        grid->addLayout(buttons, at, 1);
        grid->addWidget(label, at, 2);
        // The first line of text on the middle of the button.
        const int drop = std::max(0, (button->sizeHint().height() - label->fontMetrics().lineSpacing()) / 2);
        name->setContentsMargins(0, drop, 0, 0);
        label->setContentsMargins(0, drop, 0, 0);
        // The top margin pushes the text down by drop, so the minimum height grows by the same
        // amount to keep every line visible. A 30-pixel button and a 16-pixel line spacing give a
        // drop of 7.
        label->setMinimumHeight(label->minimumHeight() + drop);
    };
    // Only the two survey rows get a folder button. The destination row is four lines tall, for
    // the folder line and the three file names ShowDestination writes.
    row(0, QStringLiteral("古い調査"), CmdOlder, &CmdOlderFolder, olderLabel_, 2);
    row(1, QStringLiteral("新しい調査"), CmdNewer, &CmdNewerFolder, newerLabel_, 2);
    row(2, QStringLiteral("1次メッシュ"), CmdMeshes, nullptr, meshesLabel_, 2);
    row(3, QStringLiteral("保存先"), CmdDestination, nullptr, destinationLabel_, 4);
    olderLabel_->setObjectName(QStringLiteral("olderSource"));
    newerLabel_->setObjectName(QStringLiteral("newerSource"));
    meshesLabel_->setObjectName(QStringLiteral("meshes"));
    destinationLabel_->setObjectName(QStringLiteral("destination"));

    CmdCompare = new QPushButton(QStringLiteral("比較開始"), this);
    auto* close = new QPushButton(QStringLiteral("閉じる"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(CmdCompare);
    buttons->addWidget(close);
    grid->addLayout(buttons, 4, 0, 1, 3);
    connect(CmdOlder, &QPushButton::clicked, this, &CompareDialog::ChooseOlder);
    connect(CmdNewer, &QPushButton::clicked, this, &CompareDialog::ChooseNewer);
    connect(CmdOlderFolder, &QPushButton::clicked, this, &CompareDialog::ChooseOlderFolder);
    connect(CmdNewerFolder, &QPushButton::clicked, this, &CompareDialog::ChooseNewerFolder);
    connect(CmdMeshes, &QPushButton::clicked, this, &CompareDialog::ChooseMeshes);
    connect(CmdDestination, &QPushButton::clicked, this, &CompareDialog::ChooseDestination);
    connect(CmdCompare, &QPushButton::clicked, this, &CompareDialog::CompareSurveysNow);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    // Filling the labels before any choice shows their not-yet-chosen texts, and Update then
    // leaves Meshes and Compare disabled.
    ShowSide(older_, olderLabel_);
    ShowSide(newer_, newerLabel_);
    ShowMeshes();
    ShowDestination();
    Update();
}

void CompareDialog::Tell(MsgIcon icon, const QString& text) { dialogs::Tell(platform_, this, icon, text); }

std::vector<int> CompareDialog::Shared() const
{
    // Stays empty until both sides are chosen; otherwise it holds the meshes of older_ that newer_
    // also covers, in the order older_ lists them.
    std::vector<int> shared;
    if (!older_ || !newer_)
        return shared;
    for (const auto& [mesh, file] : older_->meshes)
        if (newer_->meshes.contains(mesh))
            shared.push_back(mesh);
    return shared;
}

QString CompareDialog::ProposedName() const
{
    // Uses meshes_ when it holds any. Otherwise the loop takes the meshes of the first chosen
    // side, older before newer, which also covers two chosen sides that share nothing. With no
    // meshes at all the name is empty.
    std::vector<int> meshes = meshes_;
    // Before both sides are chosen, the meshes of the one chosen.
    for (const Side* side : {&older_, &newer_})
        if (meshes.empty() && *side)
            for (const auto& [mesh, file] : (*side)->meshes)
                meshes.push_back(mesh);
    if (meshes.empty())
        return {};
    std::vector<SurveyOrigin> surveys;
    for (const Side* side : {&older_, &newer_})
        if (*side)
            surveys.push_back((*side)->origin);
    return QString::fromStdString(ProposedChangeName(meshes, surveys));
}

QString CompareDialog::ProposedDestination() const
{
    // The newer side's folder is preferred, and the older's is used when only it is chosen; with
    // neither chosen there is nothing to propose.
    const Side& side = newer_ ? newer_ : older_;
    if (!side)
        return {};
    return FolderOf(Text(side->source)) + ProposedName();
}

bool CompareDialog::Choose(Side& side, QLabel* label, Kind kind)
{
    // Returns true only when a new side was taken, and the four slots ignore the result.
    // Cancelling or any failure returns before any field changes.
    std::optional<QString> name;
    try {
        // A file comes from the Open dialog with the land-use source filter. A folder dialog
        // starts at the side's current source, or with an empty start before one is chosen.
        name = kind == Kind::File ? platform_.ShowOpen(this, dialogs::kLandUseSourceFilter, 1, {})
                                  : platform_.ShowFolder(this, side ? Text(side->source) : QString());
    } catch (const std::exception& failure) {
        // A failure of the platform's dialog itself is shown as critical, unlike the reading
        // errors below.
        Tell(MsgIcon::Critical, QString::fromStdString(failure.what()));
        return false;
    }
    if (!name)
        return false;
    std::optional<RegionSide> chosen;
    {
        BusyCursor busy;
        try {
            // The progress callback pumps events so the window keeps repainting during a long
            // read, and it never asks to stop.
            chosen = DescribeRegionSide(PathOf(*name), {}, [this](const RegionStep&) {
                platform_.DoEvents();
                return JobControl::Continue;
            });
        } catch (const Error& failure) {
            // The cursor is restored before the box, so the message is not shown under a busy
            // cursor.
            busy.Restore();
            Tell(MsgIcon::Exclamation, QString::fromStdString(failure.what()));
            return false;
        }
    }
    // A name of ours names the meshes and the surveys: it must not outlive
    // them. A name the user gave stays.
    const bool proposed = !destination_.isEmpty() && QFileInfo(destination_).fileName() == ProposedName();
    side = std::move(chosen);
    // Any earlier ticking is dropped: meshes_ becomes every shared mesh, or stays empty while the
    // other side is unchosen.
    meshes_ = Shared();
    if (proposed)
        destination_ = FolderOf(destination_) + ProposedName();
    ShowSide(side, label);
    ShowMeshes();
    ShowDestination();
    Update();
    // What a folder held that could not be taken, told once it is chosen.
    if (!side->problems.empty()) {
        QString text = QStringLiteral("次のデータは使いません。");
        for (const SourceProblem& problem : side->problems)
            text += QLatin1Char('\r') + QString::fromStdString(problem.source.empty() ? problem.reason
                                                                                      : problem.source + "：" + problem.reason);
        Tell(MsgIcon::Exclamation, text);
    }
    return true;
}

void CompareDialog::ChooseOlder() { Choose(older_, olderLabel_, Kind::File); }

void CompareDialog::ChooseNewer() { Choose(newer_, newerLabel_, Kind::File); }

void CompareDialog::ChooseOlderFolder() { Choose(older_, olderLabel_, Kind::Folder); }

void CompareDialog::ChooseNewerFolder() { Choose(newer_, newerLabel_, Kind::Folder); }

void CompareDialog::ChooseMeshes()
{
    const std::vector<int> shared = Shared();
    if (shared.empty())
        return;
    // Each shared mesh's value is taken from the newer side only: newer_->meshes names which entry
    // of files holds the mesh, and that file's description gives the value for it.
    std::map<int, std::uint64_t> records;
    for (const int mesh : shared)
        records[mesh] = newer_->files[newer_->meshes.at(mesh)].file.description.meshes.at(mesh);
    std::vector<MeshChoice> choices = MeshChoices(records);
    // Sorting by code makes the list order independent of what MeshChoices returns; the current
    // meshes_ are passed so they start ticked.
    std::sort(choices.begin(), choices.end(), [](const MeshChoice& a, const MeshChoice& b) { return a.code < b.code; });
    const std::optional<std::vector<int>> picked = platform_.ChooseMeshes(
        this, QStringLiteral("比べる 1 次メッシュを選んでください（両方の調査にあるもの）。"), choices, meshes_);
    // Cancelling or ticking nothing keeps the current selection, so meshes_ never becomes empty
    // here.
    if (!picked || picked->empty())
        return;
    // Checked before meshes_ changes, for the same reason as in Choose.
    const bool proposed = !destination_.isEmpty() && QFileInfo(destination_).fileName() == ProposedName();
    meshes_ = *picked;
    // Sorting keeps the label and the proposed name in code order, whatever order the chooser
    // returns.
    std::sort(meshes_.begin(), meshes_.end());
    if (proposed)
        destination_ = FolderOf(destination_) + ProposedName();
    ShowMeshes();
    ShowDestination();
    Update();
}

void CompareDialog::ChooseDestination()
{
    // The proposal is the name already chosen, or before any choice the newer side's folder plus
    // ProposedName.
    const QString proposal = destination_.isEmpty() ? ProposedDestination() : destination_;
    std::optional<QString> name;
    try {
        name = platform_.ShowSave(this, kCompareFilesFilter, 1, proposal);
    } catch (const std::exception& failure) {
        Tell(MsgIcon::Critical, QString::fromStdString(failure.what()));
        return;
    }
    if (!name)
        return;
    // ChangeFilesPrefix turns the chosen path into the prefix kept in destination_. Only the text
    // is compared later, so a proposal accepted unchanged still follows later choices.
    destination_ = Text(ChangeFilesPrefix(PathOf(*name)));
    ShowDestination();
    Update();
}

void CompareDialog::ShowSide(const Side& side, QLabel* label)
{
    if (!side) {
        label->setText(QStringLiteral("まだ選んでいません"));
        label->setToolTip({});
        return;
    }
    const QString path = Text(side->source);
    label->setText(Fitted(label, QFileInfo(path).fileName()) + QLatin1Char('\n') +
                   Fitted(label, SurveyWords(*side)));
    label->setToolTip(path);
}

void CompareDialog::ShowMeshes()
{
    if (!older_ || !newer_) {
        meshesLabel_->setText(QStringLiteral("両方の調査にある 1 次メッシュを比べます。"));
        return;
    }
    const std::size_t shared = Shared().size();
    if (shared == 0) {
        meshesLabel_->setText(QStringLiteral("両方の調査にある 1 次メッシュがありません。\n同じ地域のデータを選んでください。"));
        return;
    }
    QString text;
    // Joins the chosen codes with a middle dot, as in 5339・5340, and the line is elided in its
    // middle when too long.
    for (const int mesh : meshes_)
        text += (text.isEmpty() ? QString() : QStringLiteral("・")) + QString::number(mesh);
    // The second line counts the chosen meshes against the shared ones. It shows "all 3" when
    // every shared mesh is chosen, and otherwise "2 of 4" style wording.
    meshesLabel_->setText(Fitted(meshesLabel_, text) + QLatin1Char('\n') +
                          (meshes_.size() == shared ? QStringLiteral("両方の調査にある %1 つすべて").arg(shared)
                                                    : QStringLiteral("両方の調査にある %1 つのうち %2 つ")
                                                          .arg(shared)
                                                          .arg(meshes_.size())));
}

void CompareDialog::ShowDestination()
{
    const QString map = QStringLiteral("（変化図）"), legend = QStringLiteral("（凡例）"),
                  table = QStringLiteral("（変化表）");
    // With no name yet, the label lists the three file patterns with their roles, and the tool tip
    // is cleared.
    if (destination_.isEmpty()) {
        destinationLabel_->setText(QStringLiteral("名前を決めると、同じフォルダーに次の 3 つを書き出します。\n"
                                                  "名前-map.bmp") +
                                   map + QStringLiteral("\n名前-legend.bmp") + legend +
                                   QStringLiteral("\n名前-table.csv") + table);
        destinationLabel_->setToolTip({});
        return;
    }
    // Once named, the label shows the folder on its first line, then each file name fitted with
    // its role kept whole after it; the tool tip holds all three full paths.
    const ChangeFiles files = ChangeFilesFor(PathOf(destination_));
    destinationLabel_->setText(Fitted(destinationLabel_, FolderOf(destination_)) + QLatin1Char('\n') +
                               Fitted(destinationLabel_, Text(files.map.filename()), map) + QLatin1Char('\n') +
                               Fitted(destinationLabel_, Text(files.legend.filename()), legend) + QLatin1Char('\n') +
                               Fitted(destinationLabel_, Text(files.table.filename()), table));
    destinationLabel_->setToolTip(Text(files.map) + QLatin1Char('\n') + Text(files.legend) + QLatin1Char('\n') +
                                  Text(files.table));
}

void CompareDialog::Update()
{
    // Choosing meshes is offered only with more than one shared mesh, since a single mesh leaves
    // nothing to pick.
    CmdMeshes->setEnabled(Shared().size() > 1);
    CmdCompare->setEnabled(older_ && newer_ && !meshes_.empty() && !destination_.isEmpty());
}

void CompareDialog::CompareSurveysNow()
{
    // These are the same conditions as the Compare button, checked again because the slot is
    // public; a missing side or name returns silently.
    if (!older_ || !newer_ || destination_.isEmpty())
        return;
    // Update keeps Compare disabled while meshes_ is empty, so this box answers only a direct
    // call.
    if (meshes_.empty()) {
        Tell(MsgIcon::Exclamation, QStringLiteral("2 つの調査に、ともにある 1 次メッシュがありません。\r"
                                                  "同じ 1 次メッシュを含むファイルかフォルダーを選んでください。"));
        return;
    }
    const ChangeFiles files = ChangeFilesFor(PathOf(destination_));
    // Asked before the busy cursor appears, and only about files that already exist; declining
    // writes nothing.
    if (!dialogs::AgreesToReplace(platform_, this, files.All()))
        return;
    BusyCursor busy;
    std::vector<std::string> warnings;
    try {
        // CheckRegionPair throws an Error for a pair it refuses, which lands in the exclamation
        // branch like CompareRegion's own errors.
        CheckRegionPair(*older_, *newer_);
        const RegionChange change = CompareRegion(*older_, *newer_, meshes_, files, [this](const RegionStep&) {
            platform_.DoEvents();
            return JobControl::Continue;
        });
        // The summary's warnings come first, then the change's notes.
        warnings = change.summary.warnings;
        warnings.insert(warnings.end(), change.notes.begin(), change.notes.end());
    } catch (const Error& failure) {
        busy.Restore();
        Tell(MsgIcon::Exclamation, QString::fromStdString(failure.what()));
        return;
    } catch (const std::exception& failure) {
        busy.Restore();
        Tell(MsgIcon::Critical, QString::fromStdString(failure.what()));
        return;
    }
    busy.Restore();
    // As a conversion tells them: the files were written without what the
    // readers passed over.
    QString done = QStringLiteral("比較結果を書き出しました。\r変化図：%1\r凡例：%2\r変化表：%3")
                       .arg(Text(files.map), Text(files.legend), Text(files.table));
    if (!warnings.empty()) {
        done += QStringLiteral("\r\r") + messages::kConvertedWithWarnings;
        for (const std::string& warning : warnings)
            done += QLatin1Char('\r') + QString::fromStdString(warning);
    }
    // Any warning turns the report from an information box into an exclamation box.
    Tell(warnings.empty() ? MsgIcon::Information : MsgIcon::Exclamation, done);
}

}  // namespace kasumida
