#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

class QWidget;

namespace kasumida {

// The look of a message box: one of four icons, OK or Yes/No, a default button.
enum class MsgIcon { None, Exclamation, Critical, Information };
enum class MsgButtons { Ok, YesNo };
enum class MsgAnswer { Ok, Yes, No };

// The help command that opens a help file at its contents.
inline constexpr int kHelpContents = 3;

struct MessageBoxRequest {
    MsgIcon icon = MsgIcon::None;
    MsgButtons buttons = MsgButtons::Ok;
    MsgAnswer defaultButton = MsgAnswer::Ok;
    QString title;
    QString text;  // lines separated by a single carriage return

    friend bool operator==(const MessageBoxRequest&, const MessageBoxRequest&) = default;
};

// One first-level mesh of a unified land-use file, as the mesh chooser lists it.
struct MeshChoice {
    int code = 0;             // 4 digits, latitude part first
    QString area;             // the latitudes and longitudes it covers
    std::uint64_t records = 0;

    friend bool operator==(const MeshChoice&, const MeshChoice&) = default;
};

// What the window needs from the desktop it runs on: file dialogs, the help
// viewer, message boxes and a way to let pending events through while a job
// runs. QtPlatform is the real one; the tests script their own.
class Platform {
public:
    virtual ~Platform() = default;

    // filter is a "text|pattern|text|pattern…" list, filterIndex the type
    // chosen in it when the dialog opens (1 for the first), proposal the name
    // shown in the dialog. Returns the chosen full path, or nothing when the
    // user cancels. Throws std::exception when the dialog cannot be shown.
    virtual std::optional<QString> ShowOpen(QWidget* owner, const QString& filter, int filterIndex,
                                            const QString& proposal) = 0;
    virtual std::optional<QString> ShowSave(QWidget* owner, const QString& filter, int filterIndex,
                                            const QString& proposal) = 0;

    // Lets the user choose a folder, starting at proposal. Returns its full
    // path, or nothing when the user cancels. Throws std::exception when the
    // dialog cannot be shown.
    virtual std::optional<QString> ShowFolder(QWidget* owner, const QString& proposal) = 0;

    // Hands a help file, named the way the window knows it, to the help viewer.
    // A missing help file is the viewer's to report.
    virtual void ShowHelp(QWidget* owner, const QString& helpFile, int helpCommand) = 0;

    virtual MsgAnswer MsgBox(QWidget* owner, const MessageBoxRequest& box) = 0;

    // Lets the user pick one of the first-level meshes of source (listed in
    // the order given) by its code. Nothing when the user declines.
    virtual std::optional<int> ChooseMesh(QWidget* owner, const QString& source,
                                          const std::vector<MeshChoice>& meshes) = 0;

    // Lets the user pick several of the first-level meshes listed (those in
    // `chosen` ticked at first) by their codes, in the order listed. Nothing
    // when the user declines.
    virtual std::optional<std::vector<int>> ChooseMeshes(QWidget* owner, const QString& prompt,
                                                         const std::vector<MeshChoice>& meshes,
                                                         const std::vector<int>& chosen) = 0;

    // Lets the user pick one of several land-use files inside the zip archive
    // at archive; returns its index in names, nothing when the user declines.
    virtual std::optional<int> ChooseArchiveEntry(QWidget* owner, const QString& archive,
                                                  const QStringList& names) = 0;

    // Processes the events that are waiting, then returns.
    virtual void DoEvents() = 0;
};

}  // namespace kasumida
