#include "ui/form1.h"

#include <climits>
#include <filesystem>
#include <initializer_list>

#include <unistd.h>

#include <QAction>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QUrl>

#include "core/error.h"
#include "core/draw/legend.h"
#include "core/read/land_use_source.h"
#include "ui/areas_dialog.h"
#include "ui/busy_cursor.h"
#include "ui/compare_dialog.h"
#include "ui/mesh_chooser.h"
#include "ui/messages.h"
#include "ui/text_label.h"

namespace kasumida {

namespace {

using namespace messages;

constexpr int kClientWidth = 513;
constexpr int kClientHeight = 226;

// About 13.5 points at 96 dots per inch, the size the layout was made for:
// 17 pixels rather than 18, because the layout's captions are sized for the
// narrower kana of the desktop font it was drawn with, and a seven-character
// caption of full-width glyphs must fit a 121-pixel label.
constexpr int kFontPixelSize = 17;

std::filesystem::path ToPath(const QString& name)
{
    return std::filesystem::path(name.toStdU16String());
}

QString FromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Holds the window busy for the whole run of a job and puts it back to idle
// on every way out: status line empty, IsBusy false, commands re-enabled, and
// the keyboard focus where it was before the job.
class JobScope {
public:
    explicit JobScope(Form1& form) : form_(form), focus_(form.focusWidget())
    {
        form_.IsBusy = true;
        form_.UpdateCommandStates();
    }
    ~JobScope()
    {
        form_.LabelStatus->setText({});
        form_.IsBusy = false;
        form_.UpdateCommandStates();
        // Disabling the commands passed the focus on to the version button,
        // where Enter would open the version box. A control that is still
        // disabled (converting after a completed conversion) hands it to the
        // source button, where the next conversion starts.
        QWidget* next = focus_ != nullptr && focus_->isEnabled() ? focus_.data() : form_.CmdInputFile;
        next->setFocus(Qt::OtherFocusReason);
    }
    JobScope(const JobScope&) = delete;
    JobScope& operator=(const JobScope&) = delete;

private:
    Form1& form_;
    QPointer<QWidget> focus_;
};

// The one local file a drag carries, if that is all it carries.
std::optional<QString> DroppedFile(const QMimeData* data)
{
    if (!data || !data->hasUrls() || data->urls().size() != 1 || !data->urls().constFirst().isLocalFile())
        return std::nullopt;
    const QString path = data->urls().constFirst().toLocalFile();
    if (path.isEmpty() || QFileInfo(path).isDir())
        return std::nullopt;
    return path;
}

// Whether the window takes the file by its name alone (a .lus file), without opening it.
bool TakenByItsName(const QString& path) { return TakenByName(QFileInfo(path).fileName().toStdString()); }

// The longest file name the folder's file system takes, in bytes.
qsizetype LongestFileName(const QString& folder)
{
    const long longest = ::pathconf(QFile::encodeName(folder.isEmpty() ? QStringLiteral(".") : folder).constData(),
                                    _PC_NAME_MAX);
    return longest > 0 ? static_cast<qsizetype>(longest) : 255;
}

// folder + base + suffix, with base cut short (by whole characters) where the
// name would be longer than the file system takes: a proposal that cannot be
// written would only fail once the map has been drawn.
QString FittedName(const QString& folder, QString base, const QString& suffix)
{
    const qsizetype longestName = LongestFileName(folder);
    const qsizetype longestPath = PATH_MAX - 1;
    const auto fits = [&](const QString& candidate) {
        return QFile::encodeName(candidate + suffix).size() <= longestName &&
               QFile::encodeName(folder + candidate + suffix).size() <= longestPath;
    };
    while (!base.isEmpty() && !fits(base))
        base.chop(base.size() >= 2 && base.back().isLowSurrogate() ? 2 : 1);
    return folder + base + suffix;
}

}  // namespace

Form1::Form1(Platform& platform, QWidget* parent)
    : QMainWindow(parent),
      PicMappingArea(kMapSize, kMapSize, kBlack),
      PicLegend(kLegendWidth, kLegendHeight, kWhite),
      CommonDialog1(platform, this),
      platform_(platform)
{
    setWindowTitle(kCaption);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    CreateControls();
    CreateMenus();
    setAcceptDrops(true);
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    ensurePolished();
    adjustSize();
    if (const QScreen* where = screen())
        move(where->availableGeometry().center() - rect().center());
    Form_Load();
}

Form1::~Form1() = default;

void Form1::CreateControls()
{
    auto* client = new QWidget(this);
    client->setFixedSize(kClientWidth, kClientHeight);
    QFont font;
    font.setFamilies({QStringLiteral("IPAexGothic"), QStringLiteral("IPAGothic"), QStringLiteral("Noto Sans CJK JP"),
                      QStringLiteral("VL Gothic"), QStringLiteral("TakaoGothic")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(kFontPixelSize);
    client->setFont(font);
    setCentralWidget(client);

    const auto label = [client](const QString& caption, int left, int top, int width, int height) {
        auto* control = new TextLabel(client);
        control->setText(caption);
        control->setGeometry(left, top, width, height);
        return control;
    };
    const auto button = [client](const QString& caption, int left, int top, int width, int height) {
        auto* control = new QPushButton(caption, client);
        control->setGeometry(left, top, width, height);
        control->setAutoDefault(true);  // Enter presses the button that has the focus
        return control;
    };
    Label3 = label(QStringLiteral("変換元ファイル"), 16, 32, 121, 17);
    CmdInputFile = button(QStringLiteral("..."), 136, 24, 33, 33);
    LabelInputFile = label({}, 184, 32, 313, 41);
    Label4 = label(QStringLiteral("変換先ファイル"), 16, 80, 121, 17);
    CmdOutputFile = button(QStringLiteral("..."), 136, 72, 33, 33);
    LabelOutputFile = label({}, 184, 80, 313, 41);
    CmdConvStart = button(QStringLiteral("変換開始"), 16, 144, 145, 33);
    CmdLegend = button(QStringLiteral("凡例出力..."), 184, 144, 145, 33);
    CmdVerInfo = button(QStringLiteral("バージョン情報..."), 352, 144, 145, 33);
    LabelStatus = label({}, 16, 200, 481, 25);

    CmdConvStart->setEnabled(false);
    setTabOrder(CmdInputFile, CmdOutputFile);
    setTabOrder(CmdOutputFile, CmdConvStart);
    setTabOrder(CmdConvStart, CmdLegend);
    setTabOrder(CmdLegend, CmdVerInfo);
    CmdInputFile->setFocus();

    connect(CmdInputFile, &QPushButton::clicked, this, &Form1::CmdInputFile_Click);
    connect(CmdOutputFile, &QPushButton::clicked, this, &Form1::CmdOutputFile_Click);
    connect(CmdConvStart, &QPushButton::clicked, this, &Form1::CmdConvStart_Click);
    connect(CmdLegend, &QPushButton::clicked, this, &Form1::CmdLegend_Click);
    connect(CmdVerInfo, &QPushButton::clicked, this, &Form1::CmdVerInfo_Click);
}

void Form1::CreateMenus()
{
    mnuFile = menuBar()->addMenu(QStringLiteral("ﾌｧｲﾙ(&F)"));
    mnuFileItem[1] = mnuFile->addAction(QStringLiteral("変換元ﾌｧｲﾙ(&O)..."), QKeySequence(QStringLiteral("Ctrl+O")));
    mnuFileItem[2] = mnuFile->addAction(QStringLiteral("変換先ﾌｧｲﾙ(&S)..."), QKeySequence(QStringLiteral("Ctrl+S")));
    mnuFileItem[3] = mnuFile->addSeparator();
    mnuFileItem[4] = mnuFile->addAction(QStringLiteral("変換開始(&C)"), QKeySequence(QStringLiteral("Ctrl+C")));
    mnuFileItem[5] = mnuFile->addSeparator();
    mnuFileItem[6] = mnuFile->addAction(QStringLiteral("凡例出力(&L)..."));
    mnuFileItem[7] = mnuFile->addSeparator();
    mnuFileItem[8] = mnuFile->addAction(QStringLiteral("終了(&X)"), QKeySequence(QStringLiteral("Ctrl+Q")));
    mnuFileItem[4]->setEnabled(false);
    mnuFileCompare = new QAction(QStringLiteral("調査の比較(&D)..."), mnuFile);
    mnuFile->insertAction(mnuFileItem[7], mnuFileCompare);
    connect(mnuFileCompare, &QAction::triggered, this, &Form1::CompareSurveys);
    mnuFileAreas = new QAction(QStringLiteral("面積集計(&A)..."), mnuFile);
    mnuFile->insertAction(mnuFileItem[7], mnuFileAreas);
    connect(mnuFileAreas, &QAction::triggered, this, &Form1::SumClassAreas);

    mnuHelp = menuBar()->addMenu(QStringLiteral("ﾍﾙﾌﾟ(&H)"));
    mnuHelpItem[1] = mnuHelp->addAction(QStringLiteral("Kasumida ﾍﾙﾌﾟ(&H)"));
    mnuHelpItem[2] = mnuHelp->addSeparator();
    mnuHelpItem[3] = mnuHelp->addAction(QStringLiteral("ﾊﾞｰｼﾞｮﾝ情報(&A)..."));

    for (int index = 1; index <= 8; ++index)
        connect(mnuFileItem[static_cast<std::size_t>(index)], &QAction::triggered, this,
                [this, index] { mnuFileItem_Click(index); });
    for (int index = 1; index <= 3; ++index)
        connect(mnuHelpItem[static_cast<std::size_t>(index)], &QAction::triggered, this,
                [this, index] { mnuHelpItem_Click(index); });
    // F1 opens the help as the desktop's programs do; the menu item keeps its
    // caption without a shortcut.
    connect(new QShortcut(QKeySequence(Qt::Key_F1), this), &QShortcut::activated, this,
            [this] { mnuHelpItem_Click(1); });
}

void Form1::Form_Load()
{
    LabelStatus->setText({});
    IsBusy = false;
    OutputFollowsInput = true;
    SetInputFileName({});
    SetOutputFileName({});
    InitLandUseColors(LandUseColor);
}

void Form1::CmdInputFile_Click() { SelectInputFile(); }
void Form1::CmdOutputFile_Click() { SelectOutputFile(); }
void Form1::CmdConvStart_Click() { ConvertToBitmap(); }
void Form1::CmdLegend_Click() { OutputLegend(); }
void Form1::CmdVerInfo_Click() { ShowVersionInfo(); }

void Form1::mnuFileItem_Click(int Index)
{
    switch (Index) {
    case 1: SelectInputFile(); break;
    case 2: SelectOutputFile(); break;
    case 4: ConvertToBitmap(); break;
    case 6: OutputLegend(); break;
    case 8: close(); break;
    default: break;  // separators
    }
}

void Form1::mnuHelpItem_Click(int Index)
{
    switch (Index) {
    case 1: ShowHelpContents(); break;
    case 3: ShowVersionInfo(); break;
    default: break;  // separator
    }
}

void Form1::closeEvent(QCloseEvent* event)
{
    // A running job sees the request at its next event point, stops without
    // writing anything and returns to the event loop, which has ended by then.
    if (IsBusy)
        exitRequested_ = true;
    event->accept();
}

void Form1::dragEnterEvent(QDragEnterEvent* event)
{
    if (!TakeDrag(event))
        event->ignore();
}

void Form1::dragMoveEvent(QDragMoveEvent* event)
{
    if (!TakeDrag(event))
        event->ignore();
}

void Form1::dropEvent(QDropEvent* event)
{
    if (!TakeDrag(event)) {
        event->ignore();
        return;
    }
    // The dragging program waits until the drop returns, so the file is taken
    // (and a refusal warned about) once it has.
    const QString path = DroppedFile(event->mimeData()).value();
    QMetaObject::invokeMethod(
        this,
        [this, path] {
            if (!IsBusy)
                AcceptSourceFile(path);
        },
        Qt::QueuedConnection);
}

void Form1::UpdateCommandStates()
{
    const bool idle = !IsBusy;
    const bool canConvert = idle && !InputFileName.isEmpty() && !OutputFileName.isEmpty();
    for (QPushButton* button : {CmdInputFile, CmdOutputFile, CmdLegend})
        button->setEnabled(idle);
    for (std::size_t index : {1u, 2u, 6u})
        mnuFileItem[index]->setEnabled(idle);
    mnuFileCompare->setEnabled(idle);
    mnuFileAreas->setEnabled(idle);
    CmdConvStart->setEnabled(canConvert);
    mnuFileItem[4]->setEnabled(canConvert);
}

void Form1::CompareSurveys()
{
    if (IsBusy)
        return;
    CompareDialog dialog(this, platform_);
    dialog.exec();
}

void Form1::SumClassAreas()
{
    if (IsBusy)
        return;
    AreasDialog dialog(this, platform_);
    dialog.exec();
}

void Form1::SelectInputFile()
{
    try {
        for (;;) {
            CommonDialog1.Filter = kSourceFilter;
            // The type of the chosen source is shown, so that a download
            // chosen before is listed with the files beside it.
            CommonDialog1.FilterIndex =
                InputFileName.isEmpty() || TakenByItsName(InputFileName) ? 1 : kDownloadsFilterIndex;
            CommonDialog1.FileName = InputFileName;
            if (CommonDialog1.ShowOpen() == DialogResult::Cancelled)
                return;
            if (TakeSourceFile(CommonDialog1.FileName) != SourceChoice::Refused)
                return;
        }
    } catch (const std::exception& failure) {
        MsgBox(QString::fromUtf8(failure.what()), MsgIcon::Critical);
    }
}

bool Form1::AcceptSourceFile(const QString& path)
{
    try {
        return TakeSourceFile(path) == SourceChoice::Taken;
    } catch (const std::exception& failure) {
        MsgBox(QString::fromUtf8(failure.what()), MsgIcon::Critical);
        return false;
    }
}

Form1::SourceChoice Form1::TakeSourceFile(const QString& path)
{
    // A .lus file is not opened here, nor is its existence tested.
    if (TakenByItsName(path)) {
        TakeSource(path, std::nullopt);
        return SourceChoice::Taken;
    }
    // Any other file is what its first bytes say it is.
    if (QFileInfo(path).isFile())
        return TakeUnifiedFile(path);
    MsgBox(path + QLatin1Char('\r') + kUnsupportedFormat, MsgIcon::Exclamation);
    return SourceChoice::Refused;
}

Form1::SourceChoice Form1::TakeUnifiedFile(const QString& path)
{
    SourceDescription inspection;
    {
        BusyCursor busy;
        inspection = DescribeSource(ToPath(path));
    }
    const auto refuse = [&](const QString& why) {
        MsgBox(path + QLatin1Char('\r') + why + QLatin1Char('\r') + kChooseAgain, MsgIcon::Exclamation);
        return SourceChoice::Refused;
    };
    switch (inspection.verdict) {
    case SourceVerdict::NotLandUse:
        MsgBox(path + QLatin1Char('\r') + kUnsupportedFormat, MsgIcon::Exclamation);
        return SourceChoice::Refused;
    case SourceVerdict::UnknownSurvey: return refuse(kUnknownSurvey.arg(FromUtf8(inspection.dataCode)));
    case SourceVerdict::NoMeshes: return refuse(kNoMeshes);
    case SourceVerdict::ZipWithoutLandUse:
        return refuse(inspection.reason.empty() ? kZipWithoutLandUse : FromUtf8(inspection.reason));
    case SourceVerdict::ZipDamaged: return refuse(kZipDamaged);
    case SourceVerdict::ZipUnsupported: return refuse(kZipUnsupported);
    case SourceVerdict::ZipTooLarge: return refuse(kZipTooLarge);
    case SourceVerdict::Unreadable: return refuse(FromUtf8(inspection.reason));
    case SourceVerdict::LandUse: break;
    }

    std::size_t which = 0;
    if (inspection.files.size() > 1) {
        QStringList names;
        for (const LandUseFile& file : inspection.files)
            names << FromUtf8(file.entryName);
        const std::optional<int> chosen = platform_.ChooseArchiveEntry(this, path, names);
        if (!chosen || *chosen < 0 || static_cast<std::size_t>(*chosen) >= inspection.files.size())
            return SourceChoice::Declined;
        which = static_cast<std::size_t>(*chosen);
    }
    const LandUseFile& file = inspection.files[which];
    const std::map<int, std::uint64_t>& meshes = file.description.meshes;
    // A .lus file is drawn whole, as the window has always drawn one.
    int mesh = file.description.drawnWhole ? kWholeFile : meshes.begin()->first;
    if (!file.description.drawnWhole && meshes.size() > 1) {
        const QString shown = file.entry.empty() ? path : FromUtf8(file.entryName);
        const std::optional<int> chosen = platform_.ChooseMesh(this, shown, MeshChoices(meshes));
        if (!chosen || !meshes.contains(*chosen))
            return SourceChoice::Declined;
        mesh = *chosen;
    }
    TakeSource(path, Download{mesh, file.entry, file.description.survey.value_or(Survey::Lus),
                              file.description.dataCode,
                              ProposedMapName(QFileInfo(path).fileName().toStdString(), file, mesh)});
    return SourceChoice::Taken;
}

void Form1::TakeSource(const QString& path, std::optional<Download> download)
{
    const bool proposed = !OutputFileName.isEmpty() && OutputFileName == ProposedDestination();
    const bool fromLus = InputMesh == 0;
    SetInputFileName(path, std::move(download));
    // A name proposed for a download names its mesh and survey, and must not
    // outlive that choice. An existing file of the new name is only replaced
    // after the question of the destination dialog.
    if (proposed && !(fromLus && InputMesh == 0)) {
        const QString again = ProposedDestination();
        SetOutputFileName(QFileInfo::exists(again) ? QString() : again);
    }
    OutputFollowsInput = true;
    UpdateCommandStates();
}

QString Form1::ProposedDestination() const
{
    if (InputMesh != kWholeFile)
        return FittedName(InputFileName.left(InputFileName.size() - QFileInfo(InputFileName).fileName().size()),
                          InputMapStem, InputMapMesh + QStringLiteral(".bmp"));
    if (InputFileName.size() >= 4)
        return InputFileName.chopped(4) + QStringLiteral(".bmp");
    return {};
}

void Form1::SelectOutputFile()
{
    try {
        CommonDialog1.Filter = kBitmapFilter;
        CommonDialog1.FilterIndex = 1;
        CommonDialog1.FileName = OutputFollowsInput ? ProposedDestination() : OutputFileName;
        const std::optional<QString> path = ChooseDestination(kDestinationTitle);
        if (!path)
            return;
        SetOutputFileName(*path);
        OutputFollowsInput = false;
        UpdateCommandStates();
    } catch (const std::exception& failure) {
        MsgBox(QString::fromUtf8(failure.what()), MsgIcon::Critical);
    }
}

std::optional<QString> Form1::ChooseDestination(const QString& title)
{
    for (;;) {
        if (CommonDialog1.ShowSave() == DialogResult::Cancelled)
            return std::nullopt;
        const QString path = CommonDialog1.FileName;
        // Any existing file counts, hidden ones too: saving would replace it.
        if (!QFileInfo(path).isFile())
            return path;
        if (MsgBox(path + QLatin1Char('\r') + kAlreadyExists, MsgIcon::Exclamation, title, MsgButtons::YesNo,
                   MsgAnswer::No) == MsgAnswer::Yes)
            return path;
        // The dialog opens again on the name just chosen, still in FileName.
    }
}

void Form1::ConvertToBitmap()
{
    JobScope job(*this);
    try {
        BusyCursor busy;
        const QString mesh = QString::number(InputMesh);
        const std::optional<MapRendering> drawn =
            RenderLandUseMap(ToPath(InputFileName), InputEntry, InputMesh, PicMappingArea, [&](const ReadStep& step) {
                // A file drawn whole shows each record's mesh code as it is drawn.
                LabelStatus->setText(step.record.empty() ? kConverting + mesh + QStringLiteral(" (%1%)").arg(step.percent)
                                                         : kConverting + FromUtf8(step.record));
                return DoEvents();
            });
        if (!drawn)
            return;
        // An all-black map of a file that is not land-use data would look
        // like a conversion that worked.
        if (drawn->placed == 0) {
            LabelStatus->setText({});
            busy.Restore();
            MsgBox(InputFileName + QStringLiteral("\r\r") + kNoLusRecords, MsgIcon::Exclamation);
            return;
        }
        // What the reader passed over or took in doubt (cells of another
        // mesh, cells given twice): told with the completion, since the map
        // was drawn without them.
        const std::vector<std::string>& warnings = drawn->warnings;
        LabelStatus->setText(kSavingMap + OutputFileName);
        LabelStatus->repaint();  // the save holds the window: show what it is doing first
        if (DoEvents() == JobControl::Stop)
            return;
        PicMappingArea.SaveBitmap(ToPath(OutputFileName));
        LabelStatus->setText({});
        busy.Restore();
        QString done = kConverted + QStringLiteral("\r\r") + kSourcePrefix + InputFileName + QLatin1Char('\r') +
                       kDestinationPrefix + OutputFileName;
        if (!warnings.empty()) {
            done += QStringLiteral("\r\r") + kConvertedWithWarnings;
            for (const std::string& warning : warnings)
                done += QLatin1Char('\r') + FromUtf8(warning);
        }
        MsgBox(done, warnings.empty() ? MsgIcon::None : MsgIcon::Exclamation, kConvertedTitle);
        LegendSurvey = InputSurvey;
        LegendDataCode = InputDataCode;
        SetInputFileName({});
        SetOutputFileName({});
        OutputFollowsInput = true;
    } catch (const FileNotFound&) {
        LabelStatus->setText({});
        MsgBox(InputFileName + QStringLiteral("\r\r") + kSourceNotFound, MsgIcon::Exclamation);
    } catch (const std::exception& failure) {
        LabelStatus->setText({});
        MsgBox(QString::fromUtf8(failure.what()), MsgIcon::Critical);
    }
}

void Form1::OutputLegend()
{
    JobScope job(*this);
    try {
        // The legend of the chosen source's survey; with no source chosen,
        // that of the last one converted.
        const bool chosen = !InputFileName.isEmpty();
        const std::optional<Survey> survey = chosen ? InputSurvey : LegendSurvey;
        const std::string dataCode = chosen ? InputDataCode : LegendDataCode;
        CommonDialog1.Filter = kBitmapFilter;
        CommonDialog1.FilterIndex = 1;
        CommonDialog1.FileName = survey ? FromUtf8(dataCode) + kLegendProposalSuffix : kLegendProposal;
        const std::optional<QString> path = ChooseDestination(kLegendFileTitle);
        if (!path)
            return;  // a cancel is not reported
        BusyCursor busy;
        LabelStatus->setText(kDrawingLegend);
        // A survey's legend is drawn on a surface of its own size; the
        // window's PicLegend keeps the .lus legend.
        std::optional<RasterSurface> surveyLegend;
        if (survey) {
            const Classification& classification = ClassificationOf(*survey);
            const std::string heading = LegendHeading(dataCode);
            const LegendExtent size = LegendSize(classification, heading);
            surveyLegend.emplace(size.width, size.height, kWhite);
            if (DrawLegend(*surveyLegend, classification, heading, [this] { return DoEvents(); }) ==
                JobOutcome::Stopped)
                return;
        } else if (DrawLegend(PicLegend, LandUseColor, [this] { return DoEvents(); }) == JobOutcome::Stopped) {
            return;
        }
        LabelStatus->setText(kSavingLegend + *path);
        LabelStatus->repaint();
        if (DoEvents() == JobControl::Stop)
            return;
        (surveyLegend ? *surveyLegend : PicLegend).SaveBitmap(ToPath(*path));
        LabelStatus->setText({});
        busy.Restore();
        MsgBox(kLegendWritten + QStringLiteral("\r\r") + kLegendPrefix + *path, MsgIcon::None, kLegendWrittenTitle);
    } catch (const std::exception& failure) {
        LabelStatus->setText({});
        MsgBox(QString::fromUtf8(failure.what()), MsgIcon::Critical);
    }
}

void Form1::ShowHelpContents()
{
    CommonDialog1.HelpFile = kHelpFile;
    CommonDialog1.HelpCommand = kHelpContents;
    CommonDialog1.ShowHelp();
}

void Form1::ShowVersionInfo()
{
    MsgBox(kVersionText, MsgIcon::Information, kVersionTitle);
}

bool Form1::TakeDrag(QDropEvent* event) const
{
    if (IsBusy || !DroppedFile(event->mimeData()))
        return false;
    // Copy or link, never move: the file stays where it is, and a dragging
    // program told that it was moved may delete it.
    for (const Qt::DropAction action : {Qt::CopyAction, Qt::LinkAction})
        if (event->possibleActions() & action) {
            event->setDropAction(action);
            event->accept();
            return true;
        }
    return false;
}

void Form1::SetInputFileName(const QString& name, std::optional<Download> download)
{
    InputFileName = name;
    InputMesh = download ? download->mesh : 0;
    InputEntry = download ? std::move(download->entry) : std::string();
    // .lus data, in a zip too, has the window's own legend.
    InputSurvey = download && download->survey != Survey::Lus ? std::optional(download->survey) : std::nullopt;
    InputDataCode = download ? std::move(download->dataCode) : std::string();
    InputMapStem = download ? FromUtf8(download->mapName.stem) : QString();
    InputMapMesh = download ? FromUtf8(download->mapName.mesh) : QString();
    // The mesh is part of the choice: the same file names another map with another mesh.
    LabelInputFile->setText(InputMesh != 0 ? name + kChosenMesh.arg(InputMesh) : name);
}

void Form1::SetOutputFileName(const QString& name)
{
    OutputFileName = name;
    LabelOutputFile->setText(name);
}

JobControl Form1::DoEvents()
{
    platform_.DoEvents();
    return exitRequested_ ? JobControl::Stop : JobControl::Continue;
}

MsgAnswer Form1::MsgBox(const QString& text, MsgIcon icon, const QString& title, MsgButtons buttons,
                        MsgAnswer defaultButton)
{
    return platform_.MsgBox(this, {icon, buttons, defaultButton, title.isEmpty() ? kProgramTitle : title, text});
}

}  // namespace kasumida
