/*
 * Lets the user pick one first-level mesh of a file. MeshChoices turns per-code record counts into
 * rows, and MeshArea names the latitudes and longitudes each code covers. MeshChooser keeps the
 * code field and the list's current row in step: typing moves the row, and picking a row rewrites
 * the field. The typing_ flag stops those two updates from feeding back into each other. Choose
 * accepts only a code present in the list; Chosen is set only then.
 */
#include "ui/mesh_chooser.h"

#include <algorithm>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace kasumida {

namespace {

constexpr int kListWidth = 420;

QString Minutes(int minutes)
{
    // Whole degrees, then minutes padded to two digits: 2120 gives "35°20′".
    return QStringLiteral("%1°%2′").arg(minutes / 60).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

std::vector<MeshChoice> MeshChoices(const std::map<int, std::uint64_t>& meshRecords)
{
    std::vector<MeshChoice> choices;
    for (const auto& [code, records] : meshRecords)
        choices.push_back({code, MeshArea(code), records});
    // The map yields codes in ascending order, and a stable sort keeps that order among meshes
    // with equal record counts.
    std::stable_sort(choices.begin(), choices.end(),
                     [](const MeshChoice& a, const MeshChoice& b) { return a.records > b.records; });
    return choices;
}

QString MeshArea(int code)
{
    // A first-level mesh spans 40 minutes of latitude from pp x 40 minutes,
    // and one degree of longitude from uu + 100 degrees.
    const int south = code / 100 * 40;
    const int west = code % 100 + 100;
    return QStringLiteral("北緯 %1–%2 東経 %3°–%4°").arg(Minutes(south), Minutes(south + 40)).arg(west).arg(west + 1);
}

MeshChooser::MeshChooser(QWidget* owner, const QString& source, std::vector<MeshChoice> meshes)
    : QDialog(owner), meshes_(std::move(meshes))
{
    setWindowTitle(QStringLiteral("1次メッシュの選択"));
    auto* layout = new QVBoxLayout(this);
    const QString question = QStringLiteral("変換する1次メッシュのコードを入力して Enter を押してください。");
    auto* prompt = new QLabel(this);
    prompt->setObjectName(QStringLiteral("prompt"));
    prompt->setTextFormat(Qt::PlainText);
    // A long file name is shortened in its middle to the width the dialog
    // has anyway, whole in the tool tip: the dialog must not grow past the
    // screen and hide its buttons.
    const QFontMetrics metrics = prompt->fontMetrics();
    const QString name = QFileInfo(source).fileName();
    // The name may use whichever is wider, the list's minimum width or the question's own width.
    const int width = std::max(kListWidth, metrics.horizontalAdvance(question));
    prompt->setText(metrics.elidedText(name, Qt::ElideMiddle, width) + QLatin1Char('\n') + question);
    // The tool tip is set only when the name was actually shortened.
    if (metrics.horizontalAdvance(name) > width)
        prompt->setToolTip(name);
    layout->addWidget(prompt);

    code_ = new QLineEdit(this);
    code_->setObjectName(QStringLiteral("meshCode"));
    code_->setMaxLength(4);
    // The validator allows an empty field so the user can clear it, and allows only ASCII digits
    // up to four.
    code_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,4}")), code_));
    code_->setPlaceholderText(QStringLiteral("1次メッシュコード（4桁）"));
    layout->addWidget(code_);

    list_ = new QTreeWidget(this);
    list_->setObjectName(QStringLiteral("meshList"));
    list_->setRootIsDecorated(false);
    list_->setHeaderLabels({QStringLiteral("コード"), QStringLiteral("範囲"), QStringLiteral("レコード数")});
    const QLocale locale(QLocale::Japanese, QLocale::Japan);
    for (const MeshChoice& mesh : meshes_) {
        auto* item = new QTreeWidgetItem(list_, {QString::number(mesh.code), mesh.area,
                                                 locale.toString(static_cast<qulonglong>(mesh.records))});
        item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    }
    list_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    list_->setMinimumWidth(kListWidth);
    layout->addWidget(list_);

    hint_ = new QLabel(this);
    hint_->setTextFormat(Qt::PlainText);
    layout->addWidget(hint_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    ok_->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("キャンセル"));
    ok_->setDefault(true);
    layout->addWidget(buttons);

    connect(code_, &QLineEdit::textEdited, this, &MeshChooser::Typed);
    // This also fires when Typed moves the row; Picked then ignores it because typing_ is set.
    connect(list_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) { Picked(item); });
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        Picked(item);
        Choose();
    });
    // The OK button is the default, so Enter in the code field runs Choose as well.
    connect(ok_, &QPushButton::clicked, this, &MeshChooser::Choose);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // The largest mesh is proposed, selected so that typing replaces it.
    if (list_->topLevelItemCount() > 0)
        list_->setCurrentItem(list_->topLevelItem(0));
    // Setting the first row current has already filled the field through Picked.
    code_->selectAll();
    code_->setFocus();
}

void MeshChooser::keyPressEvent(QKeyEvent* event)
{
    if (!event->text().isEmpty() && event->text().at(0).isDigit()) {
        if (!code_->hasFocus()) {
            // Selecting everything when focus moves makes the first digit replace the whole code,
            // not append to it.
            code_->setFocus();
            code_->selectAll();
        }
        QApplication::sendEvent(code_, event);
        return;
    }
    QDialog::keyPressEvent(event);
}

void MeshChooser::Typed(const QString& text)
{
    hint_->clear();
    // The row the code typed so far leads to follows the typing.
    typing_ = true;
    for (int row = 0; row < list_->topLevelItemCount(); ++row) {
        QTreeWidgetItem* item = list_->topLevelItem(row);
        // The first row in list order whose code starts with the text wins, so "53" lands on the
        // 53xx mesh with the most records. An empty field leaves the row where it is.
        if (!text.isEmpty() && item->text(0).startsWith(text)) {
            list_->setCurrentItem(item);
            list_->scrollToItem(item);
            break;
        }
    }
    typing_ = false;
}

void MeshChooser::Picked(QTreeWidgetItem* item)
{
    // The item is null when the list loses its current row.
    if (typing_ || item == nullptr)
        return;
    hint_->clear();
    code_->setText(item->text(0));
    code_->selectAll();
}

void MeshChooser::Choose()
{
    const QString typed = code_->text();
    // The code is matched as text against each listed code, so only a code from this file is
    // accepted.
    const auto found = std::find_if(meshes_.begin(), meshes_.end(),
                                    [&](const MeshChoice& mesh) { return QString::number(mesh.code) == typed; });
    if (found == meshes_.end()) {
        hint_->setText(typed.isEmpty() ? QStringLiteral("1次メッシュのコードを入力してください。")
                                       : QStringLiteral("%1 はこのファイルにない1次メッシュです。").arg(typed));
        QApplication::beep();
        return;
    }
    // Set only here, so Chosen stays empty after Cancel or Escape.
    chosen_ = found->code;
    accept();
}

}  // namespace kasumida
