#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

class QTextBrowser;

namespace kasumida {

// The places, in order, where the document standing for a help file name such
// as "Kasumida.hlp" (help/kasumida.html) may be: beside the program, as in the
// build tree, then in the shared data of an installed copy.
QStringList HelpDocumentPlaces(const QString& helpFile, const QString& programDir);

// The help viewer: a window of its own that shows a help document at its
// contents and reports by itself when the document is missing.
class HelpViewer : public QWidget {
    Q_OBJECT

public:
    HelpViewer();

    void ShowContents(const QString& helpFile, const QString& programDir);
    QTextBrowser* Browser() const { return browser_; }

private:
    QTextBrowser* browser_;
};

}  // namespace kasumida
