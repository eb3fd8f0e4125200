#include "ui/qt_platform.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

#include "ui/help_viewer.h"

namespace kasumida {

QtPlatform::QtPlatform(QString programDir) : programDir_(std::move(programDir)) {}

QtPlatform::~QtPlatform() = default;

std::optional<QString> QtPlatform::ShowOpen(QWidget* owner, const QString& filter, const QString& proposal)
{
    return ShowFileDialog(owner, Purpose::Open, filter, proposal);
}

std::optional<QString> QtPlatform::ShowSave(QWidget* owner, const QString& filter, const QString& proposal)
{
    return ShowFileDialog(owner, Purpose::Save, filter, proposal);
}

std::optional<QString> QtPlatform::ShowFileDialog(QWidget* owner, Purpose purpose, const QString& filter,
                                                  const QString& proposal)
{
    QFileDialog dialog(owner);
    // Qt's own dialog behaves the same on every desktop: the Open dialog takes
    // a name that does not exist yet, and the Save dialog asks nothing.
    dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite |
                      QFileDialog::HideNameFilterDetails);
    dialog.setAcceptMode(purpose == Purpose::Open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(QtNameFilters(filter));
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
    box.setText(DisplayText(message.text));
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

QString DisplayText(const QString& text)
{
    QString shown = text;
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}

}  // namespace kasumida
