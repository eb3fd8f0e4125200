#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include "ui/platform.h"

class QLabel;
class QListWidget;
class QPushButton;

namespace kasumida {

// A small dialog that writes the table of class areas of chosen files and
// folders (each survey's meshes and its total, in hectares) and its picture
// beside it, with a progress dialog that can be cancelled; it says where it
// wrote them, and what it could not take.
class AreasDialog : public QDialog {
    Q_OBJECT

public:
    AreasDialog(QWidget* owner, Platform& platform);

    void AddFile();
    void AddFolder();
    // Takes the source selected in the list off it.
    void RemoveSource();
    void ChooseDestination();
    // Sums and writes; tells the user where, or what is wrong, in one box.
    void SumAreasNow();

    QStringList Sources() const { return sources_; }
    // The table's path; empty until chosen.
    QString Destination() const { return destination_; }

    QPushButton* CmdAddFile;
    QPushButton* CmdAddFolder;
    QPushButton* CmdRemove;
    QPushButton* CmdDestination;
    QPushButton* CmdSum;

private:
    void Add(const QString& path);
    void ShowDestination();
    void Update();
    void Tell(MsgIcon icon, const QString& text);

    Platform& platform_;
    QStringList sources_;
    QString destination_;
    QListWidget* list_;
    QLabel* destinationLabel_;
};

}  // namespace kasumida
