#include "ui/compare_dialog.h"

#include <cstring>

#include <QFileInfo>
#include <QGridLayout>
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
const QString kCompareTableFilter = QStringLiteral("比較結果 (*.csv)|*.csv");

QString Text(const std::filesystem::path& path) { return QString::fromStdString(PathText(path)); }

std::filesystem::path PathOf(const QString& name) { return QFileInfo(name).filesystemFilePath(); }

QString Describe(const CompareSource& source, int mesh)
{
    const QString what = source.year != 0 ? QStringLiteral("%1 年の調査").arg(source.year)
                         : source.survey == Survey::Lus ? QStringLiteral(".lus ファイル")
                                                        : QStringLiteral("年の分からない調査");
    return QStringLiteral("%1（%2、1 次メッシュ %3）").arg(Text(source.path.filename()), what).arg(mesh);
}

}  // namespace

CompareDialog::CompareDialog(QWidget* owner, Platform& platform) : QDialog(owner), platform_(platform)
{
    setWindowTitle(QStringLiteral("調査の比較"));
    auto* grid = new QGridLayout(this);
    const auto row = [&](int at, const QString& caption, QPushButton*& button, QLabel*& label) {
        grid->addWidget(new QLabel(caption, this), at, 0);
        button = new QPushButton(QStringLiteral("..."), this);
        button->setAutoDefault(false);
        grid->addWidget(button, at, 1);
        label = new QLabel(this);
        label->setMinimumWidth(360);
        label->setWordWrap(true);
        grid->addWidget(label, at, 2);
    };
    row(0, QStringLiteral("古い調査"), CmdOlder, olderLabel_);
    row(1, QStringLiteral("新しい調査"), CmdNewer, newerLabel_);
    row(2, QStringLiteral("保存先"), CmdDestination, destinationLabel_);
    CmdCompare = new QPushButton(QStringLiteral("比較開始"), this);
    auto* close = new QPushButton(QStringLiteral("閉じる"), this);
    grid->addWidget(CmdCompare, 3, 0, 1, 2);
    grid->addWidget(close, 3, 2, Qt::AlignRight);
    connect(CmdOlder, &QPushButton::clicked, this, &CompareDialog::ChooseOlder);
    connect(CmdNewer, &QPushButton::clicked, this, &CompareDialog::ChooseNewer);
    connect(CmdDestination, &QPushButton::clicked, this, &CompareDialog::ChooseDestination);
    connect(CmdCompare, &QPushButton::clicked, this, &CompareDialog::CompareSurveysNow);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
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
    side.source = std::move(source);
    side.mesh = mesh;
    label->setText(Describe(*side.source, mesh));
    Update();
    return true;
}

void CompareDialog::ChooseOlder() { Choose(older_, olderLabel_); }

void CompareDialog::ChooseNewer() { Choose(newer_, newerLabel_); }

void CompareDialog::ChooseDestination()
{
    const QString proposal = older_.mesh != 0 ? QStringLiteral("比較-%1.csv").arg(older_.mesh) : QString();
    std::optional<QString> name;
    try {
        name = platform_.ShowSave(this, kCompareTableFilter, 1, proposal);
    } catch (const std::exception& failure) {
        Tell(MsgIcon::Critical, QString::fromStdString(failure.what()));
        return;
    }
    if (!name)
        return;
    // The three files share the name chosen, less its extension.
    QString prefix = *name;
    const QFileInfo info(prefix);
    if (!info.suffix().isEmpty())
        prefix.chop(info.suffix().size() + 1);
    for (const char* end : {"-table", "-map", "-legend"})
        if (prefix.endsWith(QLatin1String(end)))
            prefix.chop(static_cast<int>(std::strlen(end)));
    destination_ = prefix;
    const ChangeFiles files = ChangeFilesFor(PathOf(destination_));
    destinationLabel_->setText(Text(files.map.filename()) + QStringLiteral("、") + Text(files.legend.filename()) +
                               QStringLiteral("、") + Text(files.table.filename()));
    Update();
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
    try {
        WriteChangeFiles(CompareSources(*older_.source, *newer_.source, older_.mesh), files);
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
    Tell(MsgIcon::Information, QStringLiteral("比較結果を書き出しました。\r変化図：%1\r凡例：%2\r変化表：%3")
                                   .arg(Text(files.map), Text(files.legend), Text(files.table)));
}

}  // namespace kasumida
