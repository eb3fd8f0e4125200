#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include <QDialog>

#include "ui/platform.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace kasumida {

// The first-level meshes of a unified file as the chooser lists them: most
// records first, then by code.
std::vector<MeshChoice> MeshChoices(const std::map<int, std::uint64_t>& meshRecords);

// What first-level mesh code covers: "北緯 35°20′–36°00′ 東経 139°–140°".
QString MeshArea(int code);

// A small dialog listing the first-level meshes of a file: typing a code and
// pressing Enter chooses it, as do Enter and a double click on a row; Escape
// declines.
class MeshChooser : public QDialog {
    Q_OBJECT

public:
    MeshChooser(QWidget* owner, const QString& source, std::vector<MeshChoice> meshes);

    std::optional<int> Chosen() const { return chosen_; }

protected:
    // Digits typed while another control has the keyboard, or sent to the
    // dialog itself, go to the code.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Typed(const QString& text);
    void Picked(QTreeWidgetItem* item);
    void Choose();

    std::vector<MeshChoice> meshes_;
    QLineEdit* code_;
    QTreeWidget* list_;
    QLabel* hint_;
    QPushButton* ok_;
    bool typing_ = false;
    std::optional<int> chosen_;
};

}  // namespace kasumida
