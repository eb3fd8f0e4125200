#include "ui/qt_platform.h"

#include <algorithm>

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

#include "ui/help_viewer.h"
#include "ui/mesh_chooser.h"

namespace kasumida {

QtPlatform::QtPlatform(QString programDir) : programDir_(std::move(programDir)) {}

QtPlatform::~QtPlatform() = default;

std::optional<QString> QtPlatform::ShowOpen(QWidget* owner, const QString& filter, int filterIndex,
                                            const QString& proposal)
{
    return ShowFileDialog(owner, Purpose::Open, filter, filterIndex, proposal);
}

std::optional<QString> QtPlatform::ShowSave(QWidget* owner, const QString& filter, int filterIndex,
                                            const QString& proposal)
{
    return ShowFileDialog(owner, Purpose::Save, filter, filterIndex, proposal);
}

std::optional<QString> QtPlatform::ShowFileDialog(QWidget* owner, Purpose purpose, const QString& filter,
                                                  int filterIndex, const QString& proposal)
{
    QFileDialog dialog(owner);
    // Qt's own dialog behaves the same on every desktop: the Open dialog takes
    // a name that does not exist yet, and the Save dialog asks nothing.
    dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite |
                      QFileDialog::HideNameFilterDetails);
    dialog.setAcceptMode(purpose == Purpose::Open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    const QStringList types = QtNameFilters(filter);
    dialog.setNameFilters(types);
    if (filterIndex >= 1 && filterIndex <= types.size())
        dialog.selectNameFilter(types[filterIndex - 1]);
    // A proposal without a folder opens where the user last chose a file, as
    // the desktop's dialogs do.
    if (!QFileInfo(proposal).isAbsolute() && !lastDirectory_.isEmpty())
        dialog.setDirectory(lastDirectory_);
    if (!proposal.isEmpty())
        dialog.selectFile(proposal);

    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    const QString chosen = dialog.selectedFiles().constFirst();
    lastDirectory_ = QFileInfo(chosen).absolutePath();
    return chosen;
}

std::optional<QString> QtPlatform::ShowFolder(QWidget* owner, const QString& proposal)
{
    QFileDialog dialog(owner);
    dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::ShowDirsOnly);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::Directory);
    if (!proposal.isEmpty())
        dialog.setDirectory(proposal);
    else if (!lastDirectory_.isEmpty())
        dialog.setDirectory(lastDirectory_);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    const QString chosen = dialog.selectedFiles().constFirst();
    lastDirectory_ = QFileInfo(chosen).absolutePath();
    return chosen;
}

void QtPlatform::ShowHelp(QWidget*, const QString& helpFile, int helpCommand)
{
    Q_ASSERT(helpCommand == kHelpContents);
    (void)helpCommand;
    if (!viewer_)
        viewer_ = std::make_unique<HelpViewer>();
    viewer_->ShowContents(helpFile, programDir_.isEmpty() ? QCoreApplication::applicationDirPath() : programDir_);
}

MsgAnswer QtPlatform::MsgBox(QWidget* owner, const MessageBoxRequest& message)
{
    static constexpr QMessageBox::Icon kIcons[] = {
        QMessageBox::NoIcon,    // MsgIcon::None
        QMessageBox::Warning,   // MsgIcon::Exclamation
        QMessageBox::Critical,  // MsgIcon::Critical
        QMessageBox::Information,
    };
    QMessageBox box(owner);
    box.setIcon(kIcons[static_cast<int>(message.icon)]);
    box.setWindowTitle(message.title);
    box.setTextFormat(Qt::PlainText);  // paths may hold '<' and '&'
    box.ensurePolished();
    // Qt's box narrows a long text to half the screen and breaks it wherever
    // its line breaking allows, which in Japanese is between any two
    // characters. The text comes here with its long lines broken where a
    // reader expects, and the box as wide as its widest line.
    auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    const QFontMetrics metrics = label != nullptr ? label->fontMetrics() : box.fontMetrics();
    const int limit = LineWidthLimit(owner != nullptr ? owner->screen() : box.screen());
    const QString shown = DisplayText(message.text, metrics, limit);
    box.setText(shown);
    if (label != nullptr) {
        int widest = 0;
        for (const QString& line : shown.split(QLatin1Char('\n')))
            widest = std::max(widest, metrics.horizontalAdvance(line));
        const QMargins margins = label->contentsMargins();
        // Two pixels more for the rounding of a laid-out line's width.
        label->setMinimumWidth(widest + std::max(0, label->indent()) + 2 * label->margin() + margins.left() +
                               margins.right() + 2);
    }
    if (message.buttons == MsgButtons::Ok) {
        box.setStandardButtons(QMessageBox::Ok);
        box.setDefaultButton(QMessageBox::Ok);
    } else {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.button(QMessageBox::Yes)->setText(QStringLiteral("はい(&Y)"));
        box.button(QMessageBox::No)->setText(QStringLiteral("いいえ(&N)"));
        box.setDefaultButton(message.defaultButton == MsgAnswer::Yes ? QMessageBox::Yes : QMessageBox::No);
        box.setEscapeButton(QMessageBox::No);
    }
    box.exec();
    switch (box.standardButton(box.clickedButton())) {
    case QMessageBox::Yes: return MsgAnswer::Yes;
    case QMessageBox::No: return MsgAnswer::No;
    default: return message.buttons == MsgButtons::Ok ? MsgAnswer::Ok : MsgAnswer::No;
    }
}

std::optional<int> QtPlatform::ChooseMesh(QWidget* owner, const QString& source,
                                          const std::vector<MeshChoice>& meshes)
{
    MeshChooser chooser(owner, source, meshes);
    if (chooser.exec() != QDialog::Accepted)
        return std::nullopt;
    return chooser.Chosen();
}

std::optional<std::vector<int>> QtPlatform::ChooseMeshes(QWidget* owner, const QString& prompt,
                                                         const std::vector<MeshChoice>& meshes,
                                                         const std::vector<int>& chosen)
{
    QDialog dialog(owner);
    dialog.setWindowTitle(QStringLiteral("1次メッシュの選択"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* label = new QLabel(prompt, &dialog);
    label->setTextFormat(Qt::PlainText);
    layout->addWidget(label);
    auto* list = new QListWidget(&dialog);
    for (const MeshChoice& mesh : meshes) {
        auto* item = new QListWidgetItem(QStringLiteral("%1　%2").arg(mesh.code).arg(mesh.area), list);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        const bool ticked = std::find(chosen.begin(), chosen.end(), mesh.code) != chosen.end();
        item->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
    }
    layout->addWidget(list);
    auto* all = new QPushButton(QStringLiteral("すべて選ぶ"), &dialog);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("キャンセル"));
    buttons->addButton(all, QDialogButtonBox::ResetRole);
    layout->addWidget(buttons);
    QObject::connect(all, &QPushButton::clicked, list, [list] {
        for (int i = 0; i < list->count(); ++i)
            list->item(i)->setCheckState(Qt::Checked);
    });
    // At least one mesh to compare.
    const auto update = [list, buttons] {
        bool any = false;
        for (int i = 0; i < list->count(); ++i)
            any = any || list->item(i)->checkState() == Qt::Checked;
        buttons->button(QDialogButtonBox::Ok)->setEnabled(any);
    };
    QObject::connect(list, &QListWidget::itemChanged, &dialog, update);
    update();
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    std::vector<int> picked;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->checkState() == Qt::Checked)
            picked.push_back(meshes[static_cast<std::size_t>(i)].code);
    return picked;
}

std::optional<int> QtPlatform::ChooseArchiveEntry(QWidget* owner, const QString& archive, const QStringList& names)
{
    QInputDialog dialog(owner);
    dialog.setWindowTitle(QStringLiteral("ZIPファイルの中の土地利用データ"));
    dialog.setLabelText(QFileInfo(archive).fileName() + QLatin1Char('\n') +
                        QStringLiteral("変換する土地利用データのファイルを選んでください。"));
    dialog.setComboBoxItems(names);
    dialog.setComboBoxEditable(false);
    dialog.setOkButtonText(QStringLiteral("OK"));
    dialog.setCancelButtonText(QStringLiteral("キャンセル"));
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const qsizetype index = names.indexOf(dialog.textValue());
    if (index < 0)
        return std::nullopt;
    return static_cast<int>(index);
}

void QtPlatform::DoEvents()
{
    constexpr qint64 kFullPassInterval = 1'000'000;  // nanoseconds
    QCoreApplication::sendPostedEvents();
    if (sinceFullPass_.isValid() && sinceFullPass_.nsecsElapsed() < kFullPassInterval)
        return;
    QCoreApplication::processEvents();
    sinceFullPass_.start();
}

QStringList QtNameFilters(const QString& filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& pattern : patterns) {
            pattern = pattern.trimmed();
            if (pattern == QLatin1String("*.*"))
                pattern = QStringLiteral("*");
        }
        // The dialog hides the pattern part in parentheses, so the list shows
        // each text exactly as given.
        filters.append(parts[i] + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')'));
    }
    return filters;
}

namespace {

// After these a line may end: path separators, blanks, and the Japanese marks
// that close a phrase.
bool BreakAfter(QChar c)
{
    static const QString marks = QStringLiteral("/\\ \u3000。、，．）」』】！？:;,!?)]");
    return marks.contains(c);
}

// Before these a line may end: the marks that open a phrase.
bool BreakBefore(QChar c)
{
    static const QString marks = QStringLiteral("（「『【([");
    return marks.contains(c);
}

// The line in pieces that must not be split, each ending where a line may end.
QStringList Pieces(const QString& line)
{
    QStringList pieces;
    QString piece;
    for (qsizetype i = 0; i < line.size(); ++i) {
        piece += line[i];
        if (BreakAfter(line[i]) || (i + 1 < line.size() && BreakBefore(line[i + 1]))) {
            pieces << piece;
            piece.clear();
        }
    }
    if (!piece.isEmpty())
        pieces << piece;
    return pieces;
}

// The characters of a piece as the reader sees them (a surrogate pair or a
// letter with its marks is one).
QStringList Characters(const QString& piece)
{
    QStringList characters;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, piece);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        characters << piece.mid(start, finder.position() - start);
        start = finder.position();
    }
    return characters;
}

void Wrap(const QString& line, const QFontMetrics& metrics, int width, QStringList& lines)
{
    QString current;
    const auto add = [&](const QString& text) {
        if (!current.isEmpty() && metrics.horizontalAdvance(current + text) > width) {
            lines << current;
            current.clear();
        }
        current += text;
    };
    for (const QString& piece : Pieces(line)) {
        if (metrics.horizontalAdvance(piece) <= width) {
            add(piece);
            continue;
        }
        // Nowhere to break it: a name longer than a line is broken anywhere.
        for (const QString& character : Characters(piece))
            add(character);
    }
    lines << current;
}

}  // namespace

QString DisplayText(const QString& text, const QFontMetrics& metrics, int width)
{
    QStringList lines;
    for (const QString& line : text.split(QLatin1Char('\r'))) {
        if (metrics.horizontalAdvance(line) <= width)
            lines << line;
        else
            Wrap(line, metrics, width, lines);
    }
    return lines.join(QLatin1Char('\n'));
}

int LineWidthLimit(const QScreen* screen)
{
    // Qt's box grows to the width of a small screen, and to 1000 pixels at
    // most on a larger one; its icon and margins take up to 160 of them.
    const int screenWidth = screen != nullptr ? screen->availableGeometry().width() : 1024;
    const int boxWidth = screenWidth <= 1024 ? screenWidth : std::min(screenWidth - 480, 1000);
    return std::max(240, boxWidth - 160);
}

}  // namespace kasumida
