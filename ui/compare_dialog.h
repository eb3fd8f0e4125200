#pragma once

#include <optional>

#include <QDialog>
#include <QString>

#include "core/compare/compare_source.h"
#include "ui/platform.h"

class QLabel;
class QPushButton;

namespace kasumida {

// A small dialog that compares two surveys of one first-level mesh: the
// older source, the newer source (each chosen in the Open dialog, a mesh
// picked where a source holds several) and the destination; it writes the
// change map, its legend and the change table side by side and says where.
class CompareDialog : public QDialog {
    Q_OBJECT

public:
    CompareDialog(QWidget* owner, Platform& platform);

    void ChooseOlder();
    void ChooseNewer();
    void ChooseDestination();
    // Compares and writes; tells the user where, or what is wrong, in one box.
    void CompareSurveysNow();

    QPushButton* CmdOlder;
    QPushButton* CmdNewer;
    QPushButton* CmdDestination;
    QPushButton* CmdCompare;

private:
    struct Side {
        std::optional<CompareSource> source;
        int mesh = 0;
    };
    bool Choose(Side& side, QLabel* label);
    void Update();
    void Tell(MsgIcon icon, const QString& text);

    Platform& platform_;
    Side older_;
    Side newer_;
    QString destination_;  // the prefix of the three files
    QLabel* olderLabel_;
    QLabel* newerLabel_;
    QLabel* destinationLabel_;
};

}  // namespace kasumida
