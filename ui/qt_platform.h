#pragma once

#include <memory>

#include <QElapsedTimer>

#include <QStringList>

#include "ui/platform.h"

class QFontMetrics;
class QScreen;

namespace kasumida {

class HelpViewer;

// The platform as Qt Widgets provides it.
class QtPlatform : public Platform {
public:
    // programDir is where the help lookup starts; by default the folder that
    // holds the running program.
    explicit QtPlatform(QString programDir = {});
    ~QtPlatform() override;

    std::optional<QString> ShowOpen(QWidget* owner, const QString& filter, int filterIndex,
                                    const QString& proposal) override;
    std::optional<QString> ShowSave(QWidget* owner, const QString& filter, int filterIndex,
                                    const QString& proposal) override;
    std::optional<QString> ShowFolder(QWidget* owner, const QString& proposal) override;
    void ShowHelp(QWidget* owner, const QString& helpFile, int helpCommand) override;
    MsgAnswer MsgBox(QWidget* owner, const MessageBoxRequest& box) override;
    std::optional<int> ChooseMesh(QWidget* owner, const QString& source,
                                  const std::vector<MeshChoice>& meshes) override;
    std::optional<std::vector<int>> ChooseMeshes(QWidget* owner, const QString& prompt,
                                                 const std::vector<MeshChoice>& meshes,
                                                 const std::vector<int>& chosen) override;
    std::optional<int> ChooseArchiveEntry(QWidget* owner, const QString& archive, const QStringList& names) override;
    // Handles posted events every time, and makes a full pass over the
    // window system's events and the timers at most once a millisecond: a full
    // pass costs as much as drawing a whole record, and no user can tell a
    // millisecond's delay.
    void DoEvents() override;

    HelpViewer* Viewer() const { return viewer_.get(); }

private:
    enum class Purpose { Open, Save };
    std::optional<QString> ShowFileDialog(QWidget* owner, Purpose purpose, const QString& filter, int filterIndex,
                                          const QString& proposal);

    QString programDir_;
    QString lastDirectory_;
    QElapsedTimer sinceFullPass_;
    std::unique_ptr<HelpViewer> viewer_;
};

// "text|pattern|text|pattern…" as QFileDialog name filters. Patterns are
// matched as the desktop's own dialogs match them: "*.*" is every file.
QStringList QtNameFilters(const QString& filter);

// A message text as a box shows it: its lines (separated by carriage returns)
// stay whole where they fit in width pixels. A longer line (a long path) is
// broken after a path separator, a blank or a Japanese punctuation mark, never
// inside a word; only a piece without such a place that is wider than a line
// by itself is broken between characters.
QString DisplayText(const QString& text, const QFontMetrics& metrics, int width);

// The widest line a message box on the screen can show whole.
int LineWidthLimit(const QScreen* screen);

}  // namespace kasumida
