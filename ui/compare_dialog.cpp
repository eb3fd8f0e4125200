#include "ui/compare_dialog.h"

#include <algorithm>
#include <vector>

#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStringList>

#include "core/compare/change_outputs.h"
#include "core/error.h"
#include "ui/busy_cursor.h"
#include "ui/mesh_chooser.h"
#include "ui/messages.h"

namespace kasumida {
namespace {

const QString kCompareSourceFilter = QStringLiteral(
    "土地利用データ (*.lus;*.dat;*.zip;*.shp;*.dbf)|*.lus;*.dat;*.zip;*.shp;*.dbf|"
    "すべてのﾌｧｲﾙ (*.*)|*.*");
// What is asked for is the one name the three files share; the files of
// earlier comparisons are listed, and choosing one takes its name.
const QString kCompareFilesFilter = QStringLiteral(
    "比較結果の名前（名前-map.bmp・名前-legend.bmp・名前-table.csv）|*-map.bmp;*-legend.bmp;*-table.csv");

// The width of the labels' lines: a longer name is shortened in its middle,
// whole in the tool tip, so that the dialog keeps its size and no line wraps
// inside a word.
constexpr int kLineWidth = 460;

QString Text(const std::filesystem::path& path) { return QString::fromStdString(PathText(path)); }

std::filesystem::path PathOf(const QString& name) { return QFileInfo(name).filesystemFilePath(); }

QString FolderOf(const QString& path)
{
    const QString folder = QFileInfo(path).absolutePath();
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// A line of at most kLineWidth pixels: name shortened in its middle where
// it must, then tail whole.
QString Fitted(const QLabel* label, const QString& name, const QString& tail = {})
{
    const QFontMetrics metrics = label->fontMetrics();
    return metrics.elidedText(name, Qt::ElideMiddle, kLineWidth - metrics.horizontalAdvance(tail)) + tail;
}

QString SurveyWords(const CompareSource& source, int mesh)
{
    QString what = source.year != 0 ? QStringLiteral("%1 年の調査").arg(source.year)
                   : source.survey == Survey::Lus ? QStringLiteral(".lus ファイル")
                                                  : QStringLiteral("年の分からない調査");
    if (!source.dataCode.empty())
        what += QStringLiteral("（%1）").arg(QString::fromStdString(source.dataCode));
    return QStringLiteral("%1　1 次メッシュ %2").arg(what).arg(mesh);
}

}  // namespace

CompareDialog::CompareDialog(QWidget* owner, Platform& platform) : QDialog(owner), platform_(platform)
{
    setWindowTitle(QStringLiteral("調査の比較"));
    auto* grid = new QGridLayout(this);
    grid->setSizeConstraint(QLayout::SetFixedSize);
    grid->setVerticalSpacing(12);
    const auto row = [&](int at, const QString& caption, QPushButton*& button, QLabel*& label, int lines) {
        auto* name = new QLabel(caption, this);
        button = new QPushButton(QStringLiteral("..."), this);
        button->setAutoDefault(false);
        label = new QLabel(this);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(false);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setMinimumSize(kLineWidth, lines * label->fontMetrics().lineSpacing());
        // The caption and the button stand beside the first line.
        grid->addWidget(name, at, 0, Qt::AlignLeft | Qt::AlignTop);
        grid->addWidget(button, at, 1, Qt::AlignTop);
        grid->addWidget(label, at, 2);
        // The first line of text on the middle of the button.
        const int drop = std::max(0, (button->sizeHint().height() - label->fontMetrics().lineSpacing()) / 2);
        name->setContentsMargins(0, drop, 0, 0);
        label->setContentsMargins(0, drop, 0, 0);
        label->setMinimumHeight(label->minimumHeight() + drop);
    };
    row(0, QStringLiteral("古い調査"), CmdOlder, olderLabel_, 2);
    row(1, QStringLiteral("新しい調査"), CmdNewer, newerLabel_, 2);
    row(2, QStringLiteral("保存先"), CmdDestination, destinationLabel_, 4);
    olderLabel_->setObjectName(QStringLiteral("olderSource"));
    newerLabel_->setObjectName(QStringLiteral("newerSource"));
    destinationLabel_->setObjectName(QStringLiteral("destination"));

    CmdCompare = new QPushButton(QStringLiteral("比較開始"), this);
    auto* close = new QPushButton(QStringLiteral("閉じる"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(CmdCompare);
    buttons->addWidget(close);
    grid->addLayout(buttons, 3, 0, 1, 3);
    connect(CmdOlder, &QPushButton::clicked, this, &CompareDialog::ChooseOlder);
    connect(CmdNewer, &QPushButton::clicked, this, &CompareDialog::ChooseNewer);
    connect(CmdDestination, &QPushButton::clicked, this, &CompareDialog::ChooseDestination);
    connect(CmdCompare, &QPushButton::clicked, this, &CompareDialog::CompareSurveysNow);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    ShowSide(older_, olderLabel_);
    ShowSide(newer_, newerLabel_);
    ShowDestination();
    Update();
}

void CompareDialog::Tell(MsgIcon icon, const QString& text)
{
    MessageBoxRequest box;
    box.icon = icon;
    box.title = messages::kProgramTitle;
    box.text = text;
    platform_.MsgBox(this, box);
}

QString CompareDialog::ProposedName() const
{
    const int mesh = older_.mesh != 0 ? older_.mesh : newer_.mesh;
    if (mesh == 0)
        return {};
    std::vector<SurveyOrigin> surveys;
    for (const Side* side : {&older_, &newer_})
        if (side->source)
            surveys.push_back(OriginOf(*side->source));
    return QString::fromStdString(ProposedChangeName(mesh, surveys));
}

QString CompareDialog::ProposedDestination() const
{
    const Side& side = newer_.source ? newer_ : older_;
    if (!side.source)
        return {};
    return FolderOf(Text(side.source->path)) + ProposedName();
}

bool CompareDialog::Choose(Side& side, QLabel* label)
{
    std::optional<QString> name;
    try {
        name = platform_.ShowOpen(this, kCompareSourceFilter, 1, {});
    } catch (const std::exception& failure) {
        Tell(MsgIcon::Critical, QString::fromStdString(failure.what()));
        return false;
    }
    if (!name)
        return false;
    // The other side's mesh goes first, so that a zip holding several files
    // gives the one covering it.
    const Side& other = &side == &older_ ? newer_ : older_;
    CompareSource source;
    {
        BusyCursor busy;
        try {
            source = InspectCompareSource(PathOf(*name), other.mesh);
        } catch (const Error& failure) {
            busy.Restore();
            Tell(MsgIcon::Exclamation, QString::fromStdString(failure.what()));
            return false;
        }
    }
    int mesh = source.meshRecords.begin()->first;
    if (source.meshRecords.size() > 1) {
        if (other.mesh != 0 && source.meshRecords.contains(other.mesh)) {
            mesh = other.mesh;
        } else {
            const std::optional<int> chosen =
                platform_.ChooseMesh(this, Text(source.path.filename()), MeshChoices(source.meshRecords));
            if (!chosen)
                return false;
            mesh = *chosen;
        }
    }
    // A name of ours names the mesh and the surveys: it must not outlive
    // them. A name the user gave stays.
    const bool proposed = !destination_.isEmpty() && QFileInfo(destination_).fileName() == ProposedName();
    side.source = std::move(source);
    side.mesh = mesh;
    if (proposed)
        destination_ = FolderOf(destination_) + ProposedName();
    ShowSide(side, label);
    ShowDestination();
    Update();
    return true;
}

void CompareDialog::ChooseOlder() { Choose(older_, olderLabel_); }

void CompareDialog::ChooseNewer() { Choose(newer_, newerLabel_); }

void CompareDialog::ChooseDestination()
{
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
    destination_ = Text(ChangeFilesPrefix(PathOf(*name)));
    ShowDestination();
    Update();
}

void CompareDialog::ShowSide(const Side& side, QLabel* label)
{
    if (!side.source) {
        label->setText(QStringLiteral("まだ選んでいません"));
        label->setToolTip({});
        return;
    }
    const QString path = Text(side.source->path);
    label->setText(Fitted(label, QFileInfo(path).fileName()) + QLatin1Char('\n') + SurveyWords(*side.source, side.mesh));
    label->setToolTip(path);
}

void CompareDialog::ShowDestination()
{
    const QString map = QStringLiteral("（変化図）"), legend = QStringLiteral("（凡例）"),
                  table = QStringLiteral("（変化表）");
    if (destination_.isEmpty()) {
        destinationLabel_->setText(QStringLiteral("名前を決めると、同じフォルダーに次の 3 つを書き出します。\n"
                                                  "名前-map.bmp") +
                                   map + QStringLiteral("\n名前-legend.bmp") + legend +
                                   QStringLiteral("\n名前-table.csv") + table);
        destinationLabel_->setToolTip({});
        return;
    }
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
    CmdCompare->setEnabled(older_.source && newer_.source && !destination_.isEmpty());
}

void CompareDialog::CompareSurveysNow()
{
    if (!older_.source || !newer_.source || destination_.isEmpty())
        return;
    if (older_.mesh != newer_.mesh) {
        Tell(MsgIcon::Exclamation, QStringLiteral("2 つの調査の 1 次メッシュが違います（%1 と %2）。\r"
                                                  "同じ 1 次メッシュを含むファイルを選んでください。")
                                       .arg(older_.mesh)
                                       .arg(newer_.mesh));
        return;
    }
    const ChangeFiles files = ChangeFilesFor(PathOf(destination_));
    QStringList existing;
    for (const std::filesystem::path& path : {files.map, files.legend, files.table})
        if (QFileInfo::exists(Text(path)))
            existing << Text(path);
    if (!existing.isEmpty()) {
        MessageBoxRequest box;
        box.icon = MsgIcon::Exclamation;
        box.buttons = MsgButtons::YesNo;
        box.defaultButton = MsgAnswer::No;
        box.title = messages::kProgramTitle;
        box.text = existing.join(QLatin1Char('\r')) + QStringLiteral("\rこのファイルはすでに存在します。\r\r上書きしますか？");
        if (platform_.MsgBox(this, box) != MsgAnswer::Yes)
            return;
    }
    BusyCursor busy;
    std::vector<std::string> warnings;
    try {
        const LandUseChange change = CompareSources(*older_.source, *newer_.source, older_.mesh);
        WriteChangeFiles(change, files);
        warnings = change.warnings;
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
    Tell(warnings.empty() ? MsgIcon::Information : MsgIcon::Exclamation, done);
}

}  // namespace kasumida
