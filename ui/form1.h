#pragma once

#include <array>
#include <optional>
#include <string>

#include <QMainWindow>
#include <QString>

#include "core/model/land_use_classes.h"
#include "core/model/mesh_geometry.h"
#include "core/read/land_use_source.h"
#include "core/model/land_use_colors.h"
#include "core/draw/land_use_map.h"
#include "core/draw/raster_surface.h"
#include "ui/common_dialog.h"
#include "ui/platform.h"

class QAction;
class QMenu;
class QPushButton;

namespace kasumida {

class TextLabel;

// The main window: the program's whole state, its controls and its commands.
class Form1 : public QMainWindow {
    Q_OBJECT

public:
    explicit Form1(Platform& platform, QWidget* parent = nullptr);
    ~Form1() override;

    // Window state. The two names are assigned only together with their
    // labels, through SetInputFileName and SetOutputFileName.
    QString InputFileName;
    QString OutputFileName;
    bool IsBusy = false;
    bool OutputFollowsInput = true;
    LandUseColorTable LandUseColor{};
    RasterSurface PicMappingArea;
    RasterSurface PicLegend;
    // A downloaded land-use source: the first-level mesh chosen from it (0
    // for a file drawn whole, as .lus files are), when InputFileName is a zip
    // archive the name of the land-use file inside it as stored, the survey
    // with the data code that names it ("L03-18M"; nothing and empty for a
    // .lus file), and the name its map is proposed under ("L03-b-21_5339").
    // Set together with InputFileName.
    int InputMesh = 0;
    std::string InputEntry;
    std::optional<Survey> InputSurvey;
    std::string InputDataCode;
    QString InputMapStem;
    QString InputMapMesh;
    // The survey of the last downloaded file converted and its data code,
    // whose legend is drawn while no source is chosen; nothing after a .lus
    // conversion.
    std::optional<Survey> LegendSurvey;
    std::string LegendDataCode;

    // Controls.
    TextLabel* Label3;
    QPushButton* CmdInputFile;
    TextLabel* LabelInputFile;
    TextLabel* Label4;
    QPushButton* CmdOutputFile;
    TextLabel* LabelOutputFile;
    QPushButton* CmdConvStart;
    QPushButton* CmdLegend;
    QPushButton* CmdVerInfo;
    TextLabel* LabelStatus;
    QMenu* mnuFile;
    QMenu* mnuHelp;
    std::array<QAction*, 9> mnuFileItem{};  // indexes 1..8; 3, 5 and 7 are separators
    std::array<QAction*, 4> mnuHelpItem{};  // indexes 1..3; 2 is a separator
    QAction* mnuFileCompare = nullptr;      // before the separator above 終了, outside the indexed items
    QAction* mnuFileAreas = nullptr;        // after it
    CommonDialog CommonDialog1;

    // Event handlers.
    void Form_Load();
    void CmdInputFile_Click();
    void CmdOutputFile_Click();
    void CmdConvStart_Click();
    void CmdLegend_Click();
    void CmdVerInfo_Click();
    void mnuFileItem_Click(int Index);
    void mnuHelpItem_Click(int Index);

    // Commands.
    void UpdateCommandStates();
    void SelectInputFile();
    // The acceptance step of SelectInputFile, shared with the command line and
    // with dropping a file onto the window: takes path as the source if its
    // name is one the window takes by its name (".lus" or ".LUS"), or if it
    // is land-use data of any format read here, as it is or in a zip archive
    // (the user then picks the file and the first-level mesh); otherwise warns. Returns whether it took the path.
    bool AcceptSourceFile(const QString& path);
    void SelectOutputFile();
    std::optional<QString> ChooseDestination(const QString& title);
    void ConvertToBitmap();
    void OutputLegend();
    void ShowHelpContents();
    void ShowVersionInfo();
    // Opens the dialog that compares two surveys of a mesh or a region.
    void CompareSurveys();
    // Opens the dialog that writes the table of class areas of files and folders.
    void SumClassAreas();

protected:
    void closeEvent(QCloseEvent* event) override;
    // A file dropped onto the window is chosen as the source, by the rules of
    // AcceptSourceFile; only one local file is taken, and nothing while a job runs.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // What became of a chosen source: taken, refused with a warning (the
    // Open dialog opens again), or declined by the user in a chooser.
    enum class SourceChoice { Taken, Refused, Declined };
    SourceChoice TakeSourceFile(const QString& path);
    SourceChoice TakeUnifiedFile(const QString& path);
    // What a chosen source is, beyond its path: nothing for a file taken by its name.
    struct Download {
        int mesh;
        std::string entry;
        Survey survey;
        std::string dataCode;
        MapName mapName;
    };
    // Makes path the source. A destination that is still the name proposed
    // for the previous choice is proposed again for this one, unless both
    // are .lus files, whose destination stays as chosen.
    void TakeSource(const QString& path, std::optional<Download> download);
    // The destination proposed for the chosen source: its name with ".bmp"
    // for a file drawn whole, the name its kind gives its mesh's map for a download.
    QString ProposedDestination() const;
    void CreateControls();
    void CreateMenus();
    void SetInputFileName(const QString& name, std::optional<Download> download = std::nullopt);
    void SetOutputFileName(const QString& name);
    bool TakeDrag(QDropEvent* event) const;
    // Lets the window process its events in a running job; Stop once the user
    // has asked the program to end.
    JobControl DoEvents();
    MsgAnswer MsgBox(const QString& text, MsgIcon icon, const QString& title = {},
                     MsgButtons buttons = MsgButtons::Ok, MsgAnswer defaultButton = MsgAnswer::Ok);

    Platform& platform_;
    bool exitRequested_ = false;
};

}  // namespace kasumida
