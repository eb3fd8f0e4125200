#pragma once

#include <QString>

#include "ui/platform.h"

class QWidget;

namespace kasumida {

enum class DialogResult { Chosen, Cancelled };

// The window's dialog component: the commands set its properties, then call
// one of its operations, as they would on the desktop's common-dialog control.
class CommonDialog {
public:
    CommonDialog(Platform& platform, QWidget* owner) : platform_(platform), owner_(owner) {}

    QString Filter;    // "text|pattern|…"
    int FilterIndex = 1;  // the type shown first, counted from 1
    QString FileName;  // the proposal before ShowOpen / ShowSave, the chosen full path after
    QString HelpFile;
    int HelpCommand = 0;

    DialogResult ShowOpen() { return Take(platform_.ShowOpen(owner_, Filter, FilterIndex, FileName)); }
    DialogResult ShowSave() { return Take(platform_.ShowSave(owner_, Filter, FilterIndex, FileName)); }
    void ShowHelp() { platform_.ShowHelp(owner_, HelpFile, HelpCommand); }

private:
    DialogResult Take(const std::optional<QString>& chosen)
    {
        if (!chosen)
            return DialogResult::Cancelled;
        FileName = *chosen;
        return DialogResult::Chosen;
    }

    Platform& platform_;
    QWidget* owner_;
};

}  // namespace kasumida
