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
// picked where a source holds several) and the name of the three files it
// writes (the change map, its legend and the change table, side by side);
// it says where it wrote them, and what the readers passed over.
//
// The name is proposed from the mesh and the surveys, in the newer source's
// folder; while the name is the one proposed, it follows the sources chosen
// after it, and a name the user gave is kept.
class CompareDialog : public QDialog {
    Q_OBJECT

public:
    CompareDialog(QWidget* owner, Platform& platform);

    void ChooseOlder();
    void ChooseNewer();
    void ChooseDestination();
    // Compares and writes; tells the user where, or what is wrong, in one box.
    void CompareSurveysNow();

    // The prefix of the three files, as a path; empty until chosen.
    QString Destination() const { return destination_; }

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
    QString ProposedName() const;
    QString ProposedDestination() const;
    void ShowSide(const Side& side, QLabel* label);
    void ShowDestination();
    void Update();
    void Tell(MsgIcon icon, const QString& text);

    Platform& platform_;
    Side older_;
    Side newer_;
    QString destination_;
    QLabel* olderLabel_;
    QLabel* newerLabel_;
    QLabel* destinationLabel_;
};

}  // namespace kasumida
