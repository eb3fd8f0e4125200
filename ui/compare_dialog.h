#pragma once

#include <optional>

#include <QDialog>
#include <QString>

#include <vector>

#include "core/regions/region_change.h"
#include "ui/platform.h"

class QLabel;
class QPushButton;

namespace kasumida {

// A small dialog that compares two surveys: the older source, the newer
// source (each a file chosen in the Open dialog, or a folder of one survey's
// files), the first-level meshes both cover to compare (all of them, or
// those the user ticks) and the name of the three files it writes (the change
// map, a mosaic of the meshes, its legend and the change table, side by
// side); it says where it wrote them, and what the readers passed over.
//
// The name is proposed from the meshes and the surveys, in the newer
// source's folder; while the name is the one proposed, it follows the
// choices made after it, and a name the user gave is kept.
class CompareDialog : public QDialog {
    Q_OBJECT

public:
    CompareDialog(QWidget* owner, Platform& platform);

    void ChooseOlder();
    void ChooseNewer();
    void ChooseOlderFolder();
    void ChooseNewerFolder();
    // Lets the user tick the meshes to compare among those both sides cover.
    void ChooseMeshes();
    void ChooseDestination();
    // Compares and writes; tells the user where, or what is wrong, in one box.
    void CompareSurveysNow();

    // The prefix of the three files, as a path; empty until chosen.
    QString Destination() const { return destination_; }
    // The meshes to compare, in code order.
    const std::vector<int>& Meshes() const { return meshes_; }

    QPushButton* CmdOlder;
    QPushButton* CmdOlderFolder;
    QPushButton* CmdNewer;
    QPushButton* CmdNewerFolder;
    QPushButton* CmdMeshes;
    QPushButton* CmdDestination;
    QPushButton* CmdCompare;

private:
    using Side = std::optional<RegionSide>;
    enum class Kind { File, Folder };
    bool Choose(Side& side, QLabel* label, Kind kind);
    // The meshes both sides cover, in code order.
    std::vector<int> Shared() const;
    QString ProposedName() const;
    QString ProposedDestination() const;
    void ShowSide(const Side& side, QLabel* label);
    void ShowMeshes();
    void ShowDestination();
    void Update();
    void Tell(MsgIcon icon, const QString& text);

    Platform& platform_;
    Side older_;
    Side newer_;
    std::vector<int> meshes_;
    QString destination_;
    QLabel* olderLabel_;
    QLabel* newerLabel_;
    QLabel* meshesLabel_;
    QLabel* destinationLabel_;
};

}  // namespace kasumida
