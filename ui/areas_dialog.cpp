/*
 * Runs the area-summing dialog. The user collects source files and folders in a list, picks where
 * the CSV table goes, and starts a run that reads the sources, sums the class areas and writes the
 * table with its chart. sources_ and the list's rows are kept in the same order, and Update resets
 * the button states after each change. SumAreasNow calls ListRegionFiles, CollectClassAreas,
 * MakeAreasTable and WriteAreasFiles in that order. It passes all of them one progress callback
 * that moves a modal progress dialog and reports a cancel back to the core. Results, problems and
 * failures each end in one message box shown through Tell.
 */
#include "ui/areas_dialog.h"

#include <filesystem>
#include <vector>

#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressDialog>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/error.h"
#include "core/regions/class_areas.h"
#include "ui/dialog_support.h"
#include "ui/messages.h"

namespace kasumida {
namespace {

const QString kTableFilter = QStringLiteral("CSV ファイル (*.csv)|*.csv");
// The file name offered in the save dialog, either alone or placed beside the first source by
// ChooseDestination.
const QString kProposedTable = QStringLiteral("面積集計.csv");

// The pixel width shared by the source list and the destination label, and the width Fitted elides
// names to, so both fit the same column.
constexpr int kLineWidth = 460;
// The progress bar runs from 0 to this value; a step's share is a fraction scaled by it, so a
// share of 0.25 shows as 250.
constexpr int kProgressSteps = 1000;

using dialogs::PathOf;
using dialogs::Text;

// Shortens a path in the middle, measured in the label's own font, so that it fits kLineWidth
// pixels; callers keep the full path in the tooltip.
QString Fitted(const QLabel* label, const QString& name)
{
    return label->fontMetrics().elidedText(name, Qt::ElideMiddle, kLineWidth);
}

// "ファイルを読み込み中 3/10　メッシュ 4": what the progress dialog says.
QString StepText(const RegionStep& step)
{
    // A non-empty saving name means the write phase, and the label then shows that name instead of
    // the reading counts.
    if (!step.saving.empty())
        return QStringLiteral("書き出し中：%1").arg(QString::fromStdString(step.saving));
    return QStringLiteral("ファイルを読み込み中 %1/%2　メッシュ %3").arg(step.filesRead).arg(step.files).arg(step.meshesDone);
}

// Each problem becomes one line that starts with a carriage return, the same separator the
// messages in SumAreasNow use; a problem with no source is its reason alone, otherwise it reads
// like "a.zip：reason".
QString ProblemLines(const std::vector<SourceProblem>& problems)
{
    QString text;
    for (const SourceProblem& problem : problems)
        text += QLatin1Char('\r') +
                QString::fromStdString(problem.source.empty() ? problem.reason : problem.source + "：" + problem.reason);
    return text;
}

}  // namespace

// Lays out three rows: the sources with their buttons, the destination with its button, and the
// run and close buttons. It then wires the buttons, and ShowDestination and Update run last so the
// label and button states match the empty start.
AreasDialog::AreasDialog(QWidget* owner, Platform& platform) : QDialog(owner), platform_(platform)
{
    setWindowTitle(QStringLiteral("面積集計"));
    auto* grid = new QGridLayout(this);
    // SetFixedSize sizes the dialog to its layout and keeps the user from resizing it.
    grid->setSizeConstraint(QLayout::SetFixedSize);
    grid->setVerticalSpacing(12);

    grid->addWidget(new QLabel(QStringLiteral("集計するデータ"), this), 0, 0, Qt::AlignLeft | Qt::AlignTop);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("sources"));
    // Six text lines tall, so the list's height follows the font.
    list_->setFixedSize(kLineWidth, 6 * list_->fontMetrics().lineSpacing() + 8);
    list_->setTextElideMode(Qt::ElideMiddle);
    grid->addWidget(list_, 0, 1);
    auto* sourceButtons = new QVBoxLayout;
    CmdAddFile = new QPushButton(QStringLiteral("ファイル..."), this);
    CmdAddFolder = new QPushButton(QStringLiteral("フォルダー..."), this);
    CmdRemove = new QPushButton(QStringLiteral("取り除く"), this);
    // With auto-default off, these buttons never become the default button that Enter presses.
    for (QPushButton* button : {CmdAddFile, CmdAddFolder, CmdRemove}) {
        button->setAutoDefault(false);
        sourceButtons->addWidget(button);
    }
    sourceButtons->addStretch();
    grid->addLayout(sourceButtons, 0, 2);

    grid->addWidget(new QLabel(QStringLiteral("保存先"), this), 1, 0, Qt::AlignLeft | Qt::AlignTop);
    destinationLabel_ = new QLabel(this);
    destinationLabel_->setObjectName(QStringLiteral("destination"));
    destinationLabel_->setTextFormat(Qt::PlainText);
    destinationLabel_->setWordWrap(false);
    destinationLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    destinationLabel_->setMinimumSize(kLineWidth, 3 * destinationLabel_->fontMetrics().lineSpacing());
    grid->addWidget(destinationLabel_, 1, 1);
    CmdDestination = new QPushButton(QStringLiteral("..."), this);
    CmdDestination->setAutoDefault(false);
    grid->addWidget(CmdDestination, 1, 2, Qt::AlignTop);

    CmdSum = new QPushButton(QStringLiteral("集計開始"), this);
    auto* close = new QPushButton(QStringLiteral("閉じる"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(CmdSum);
    buttons->addWidget(close);
    grid->addLayout(buttons, 2, 0, 1, 3);

    connect(CmdAddFile, &QPushButton::clicked, this, &AreasDialog::AddFile);
    connect(CmdAddFolder, &QPushButton::clicked, this, &AreasDialog::AddFolder);
    connect(CmdRemove, &QPushButton::clicked, this, &AreasDialog::RemoveSource);
    connect(CmdDestination, &QPushButton::clicked, this, &AreasDialog::ChooseDestination);
    connect(CmdSum, &QPushButton::clicked, this, &AreasDialog::SumAreasNow);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    // Selecting or clearing a row enables or disables the remove button through Update.
    connect(list_, &QListWidget::currentRowChanged, this, &AreasDialog::Update);
    ShowDestination();
    Update();
}

void AreasDialog::Tell(MsgIcon icon, const QString& text) { dialogs::Tell(platform_, this, icon, text); }

// Paths are compared as exact strings, so adding the same path twice does nothing. sources_ and
// the list's rows are appended together so that row n of the list is sources_[n], which
// RemoveSource relies on.
void AreasDialog::Add(const QString& path)
{
    if (sources_.contains(path))
        return;
    sources_ << path;
    auto* item = new QListWidgetItem(path, list_);
    item->setToolTip(path);
    Update();
}

// Exceptions from the platform's file dialog become a critical message inside the slot; a
// cancelled dialog returns nothing and adds nothing.
void AreasDialog::AddFile()
{
    try {
        if (const std::optional<QString> path = platform_.ShowOpen(this, dialogs::kLandUseSourceFilter, 1, {}))
            Add(*path);
    } catch (const std::exception& failure) {
        Tell(MsgIcon::Critical, QString::fromStdString(failure.what()));
    }
}

void AreasDialog::AddFolder()
{
    try {
        if (const std::optional<QString> path = platform_.ShowFolder(this, {}))
            Add(*path);
    } catch (const std::exception& failure) {
        Tell(MsgIcon::Critical, QString::fromStdString(failure.what()));
    }
}

void AreasDialog::RemoveSource()
{
    // currentRow is -1 with no selection; the upper bound also guards the index into sources_.
    const int row = list_->currentRow();
    if (row < 0 || row >= sources_.size())
        return;
    sources_.removeAt(row);
    // takeItem hands the item back without deleting it, so it is deleted here.
    delete list_->takeItem(row);
    Update();
}

void AreasDialog::ChooseDestination()
{
    // An already chosen destination is offered again. Otherwise the name goes beside the first
    // source: /data/L03.zip gives /data/面積集計.csv, and the folder /data/2016 gives
    // /data/2016/面積集計.csv. With no sources, the bare file name is offered.
    QString proposal = destination_;
    if (proposal.isEmpty() && !sources_.isEmpty()) {
        // Beside the first source: in a folder chosen, or in a file's folder.
        const QFileInfo first(sources_.front());
        proposal = (first.isDir() ? first.absoluteFilePath() : first.absolutePath()) + QLatin1Char('/') + kProposedTable;
    }
    try {
        const std::optional<QString> path = platform_.ShowSave(this, kTableFilter, 1, proposal.isEmpty() ? kProposedTable : proposal);
        // Cancelling keeps the previous destination and leaves the label and buttons as they were.
        if (!path)
            return;
        destination_ = *path;
    } catch (const std::exception& failure) {
        Tell(MsgIcon::Critical, QString::fromStdString(failure.what()));
        return;
    }
    ShowDestination();
    Update();
}

void AreasDialog::ShowDestination()
{
    if (destination_.isEmpty()) {
        destinationLabel_->setText(QStringLiteral("名前を決めると、面積の表（.csv）と、同じ名前の\n"
                                                  "グラフ（.svg）を書き出します。"));
        destinationLabel_->setToolTip({});
        return;
    }
    // The chart path comes from ChartPathFor, the same derivation SumAreasNow uses, so the label
    // names exactly the two files a run writes.
    const QString chart = Text(ChartPathFor(PathOf(destination_)));
    destinationLabel_->setText(Fitted(destinationLabel_, destination_) + QStringLiteral("\n") +
                               Fitted(destinationLabel_, chart));
    destinationLabel_->setToolTip(destination_ + QLatin1Char('\n') + chart);
}

void AreasDialog::Update()
{
    CmdRemove->setEnabled(list_->currentRow() >= 0);
    // Summing needs at least one source and a chosen destination.
    CmdSum->setEnabled(!sources_.isEmpty() && !destination_.isEmpty());
}

void AreasDialog::SumAreasNow()
{
    // Repeats Update's check because the method is public and can be called without the button.
    if (sources_.isEmpty() || destination_.isEmpty())
        return;
    const std::filesystem::path table = PathOf(destination_);
    const std::filesystem::path chart = ChartPathFor(table);
    // Asks once about both the table and the chart before anything is read, so a refusal costs no
    // work.
    if (!dialogs::AgreesToReplace(platform_, this, {table, chart}))
        return;

    QProgressDialog progress(QStringLiteral("面積を集計しています..."), QStringLiteral("中止"), 0, kProgressSteps, this);
    progress.setWindowTitle(QStringLiteral("面積集計"));
    progress.setWindowModality(Qt::WindowModal);
    // Shown at once; auto reset and auto close are off so that reaching the maximum while reading
    // neither hides nor resets the dialog before writing ends.
    progress.setMinimumDuration(0);
    progress.setAutoReset(false);
    progress.setAutoClose(false);
    progress.setValue(0);
    // One callback serves both phases. While reading it moves the bar by share; while saving it
    // only changes the label. It pumps events so the cancel button can be pressed, and answers
    // Stop once it has been.
    const RegionProgress tell = [&](const RegionStep& step) {
        if (step.saving.empty())
            progress.setValue(static_cast<int>(step.share * kProgressSteps));
        progress.setLabelText(StepText(step));
        platform_.DoEvents();
        return progress.wasCanceled() ? JobControl::Stop : JobControl::Continue;
    };

    std::vector<std::filesystem::path> sources;
    for (const QString& source : sources_)
        sources.push_back(PathOf(source));
    try {
        const RegionFiles files = ListRegionFiles(sources);
        ClassAreas areas = CollectClassAreas(files, {}, tell);
        // Problems met while listing files go ahead of those met while reading, so the message
        // lists them in that order.
        areas.problems.insert(areas.problems.begin(), files.problems.begin(), files.problems.end());
        if (areas.outcome == JobOutcome::Stopped) {
            progress.close();
            Tell(MsgIcon::Information, QStringLiteral("集計を中止しました。ファイルは書き出していません。"));
            return;
        }
        // Nothing usable was read, so the message lists every problem to show why each source was
        // passed over.
        if (areas.meshes.empty()) {
            progress.close();
            Tell(MsgIcon::Exclamation,
                 QStringLiteral("選んだファイルやフォルダーに、集計できる土地利用データがありません。") +
                     ProblemLines(areas.problems));
            return;
        }
        // Problems and warnings are kept in locals before the meshes are moved into the table.
        const std::vector<SourceProblem> problems = areas.problems;
        const std::vector<std::string> warnings = areas.warnings;
        // The same callback lets the user stop during writing as well.
        if (WriteAreasFiles(MakeAreasTable(std::move(areas.meshes)), table, chart, tell) == JobOutcome::Stopped) {
            progress.close();
            Tell(MsgIcon::Information, QStringLiteral("集計を中止しました。書き出しの終わっていないファイルはありません。"));
            return;
        }
        progress.close();
        QString done = QStringLiteral("面積の表を書き出しました。\r表：%1\rグラフ：%2").arg(Text(table), Text(chart));
        if (!problems.empty())
            done += QStringLiteral("\r\r次のデータは使いませんでした。") + ProblemLines(problems);
        if (!warnings.empty()) {
            done += QStringLiteral("\r\r") + messages::kConvertedWithWarnings;
            for (const std::string& warning : warnings)
                done += QLatin1Char('\r') + QString::fromStdString(warning);
        }
        // The icon is Information only when no source was passed over and no warning was raised;
        // otherwise it is Exclamation.
        Tell(problems.empty() && warnings.empty() ? MsgIcon::Information : MsgIcon::Exclamation, done);
    } catch (const std::exception& failure) {
        // Any exception from listing, reading or writing closes the progress dialog and shows the
        // exception's text in a critical message.
        progress.close();
        Tell(MsgIcon::Critical, QString::fromStdString(failure.what()));
    }
}

}  // namespace kasumida
