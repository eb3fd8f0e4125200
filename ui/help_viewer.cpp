/*
 * Finds the HTML document that stands for a help file name and shows it in a window of its own.
 * HelpDocumentPlaces gives the candidate paths in order, and ShowContents loads the first one that
 * exists as a file, at its "contents" anchor. If none exists, it shows an escaped page listing
 * every place it searched. The constructor builds the window once, and each later ShowContents
 * call reuses it.
 */
#include "ui/help_viewer.h"

#include <QDir>
#include <QFileInfo>
#include <QKeySequence>
#include <QShortcut>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace kasumida {

QStringList HelpDocumentPlaces(const QString& helpFile, const QString& programDir)
{
    // Only the name survives, lowercased, with its last suffix swapped: "Kasumida.hlp" becomes
    // "kasumida.html", and any folders in helpFile are dropped.
    const QString document = QFileInfo(helpFile).completeBaseName().toLower() + QStringLiteral(".html");
    // cleanPath folds the "..": with programDir "/usr/bin", the second place is
    // "/usr/share/kasumida/help/kasumida.html".
    return {
        QDir::cleanPath(programDir + QStringLiteral("/help/") + document),
        QDir::cleanPath(programDir + QStringLiteral("/../share/kasumida/help/") + document),
    };
}

HelpViewer::HelpViewer() : browser_(new QTextBrowser(this))
{
    setObjectName(QStringLiteral("HelpViewer"));
    setWindowTitle(QStringLiteral("Kasumida ヘルプ"));
    // The viewer is a window of its own, but it must not keep the program
    // running once the main window has closed.
    setAttribute(Qt::WA_QuitOnClose, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser_);
    resize(720, 640);
    // Escape and Ctrl+W both close the viewer.
    for (const QKeySequence& key : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)})
        connect(new QShortcut(key, this), &QShortcut::activated, this, &QWidget::close);
}

void HelpViewer::ShowContents(const QString& helpFile, const QString& programDir)
{
    const QStringList places = HelpDocumentPlaces(helpFile, programDir);
    QString found;
    for (const QString& place : places) {
        // isFile rejects a folder that happens to have the document's name.
        if (QFileInfo(place).isFile()) {
            found = place;
            break;
        }
    }

    if (found.isEmpty()) {
        // Both the help file name and the places are escaped, since either may hold '<' or '&'.
        QString html = QStringLiteral("<h2>ヘルプ ファイルが見つかりません</h2><p>")
                     + helpFile.toHtmlEscaped()
                     + QStringLiteral(" を開けませんでした。次の場所を探しました。</p><ul>");
        for (const QString& place : places)
            html += QStringLiteral("<li>") + place.toHtmlEscaped() + QStringLiteral("</li>");
        html += QStringLiteral("</ul><p>プログラムを入れ直すと、ヘルプ ファイルも元に戻ります。</p>");
        browser_->clear();
        browser_->setHtml(html);
    } else {
        QUrl url = QUrl::fromLocalFile(found);
        url.setFragment(QStringLiteral("contents"));
        browser_->setSource(url);
        browser_->scrollToAnchor(QStringLiteral("contents"));
    }
    // Raising and activating bring an already open viewer to the front on a repeated request.
    show();
    raise();
    activateWindow();
}

}  // namespace kasumida
