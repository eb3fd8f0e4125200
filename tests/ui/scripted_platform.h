#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include <QString>

#include "ui/platform.h"

inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace kasumida::testing {

enum class DialogKind { Open, Save, Folder };

struct DialogCall {
    DialogKind kind;
    QString filter;
    QString proposal;
    int filterIndex = 1;
    friend bool operator==(const DialogCall&, const DialogCall&) = default;
};

struct HelpCall {
    QString helpFile;
    int helpCommand;
    friend bool operator==(const HelpCall&, const HelpCall&) = default;
};

struct MeshChooserCall {
    QString source;
    std::vector<MeshChoice> meshes;
    friend bool operator==(const MeshChooserCall&, const MeshChooserCall&) = default;
};

struct MeshesChooserCall {
    QString prompt;
    std::vector<int> meshes;  // as listed
    std::vector<int> chosen;  // ticked at first
    friend bool operator==(const MeshesChooserCall&, const MeshesChooserCall&) = default;
};

struct EntryChooserCall {
    QString archive;
    QStringList names;
    friend bool operator==(const EntryChooserCall&, const EntryChooserCall&) = default;
};

// Everything the window asked of the platform, in order.
using PlatformCall =
    std::variant<DialogCall, MessageBoxRequest, HelpCall, MeshChooserCall, MeshesChooserCall, EntryChooserCall>;

void PrintTo(const DialogCall& call, std::ostream* out);
void PrintTo(const HelpCall& call, std::ostream* out);
void PrintTo(const MeshChooserCall& call, std::ostream* out);
void PrintTo(const MeshesChooserCall& call, std::ostream* out);
void PrintTo(const EntryChooserCall& call, std::ostream* out);

// A platform that plays the user from a script: file dialogs take their
// answers from a queue, Yes/No boxes from another, OK boxes are simply
// confirmed. Every call is logged. A call the script did not foresee is a test
// failure, answered with a cancel or No.
class ScriptedPlatform : public Platform {
public:
    struct Cancel {};
    struct Fail {
        std::string description;
    };
    using DialogReply = std::variant<QString, Cancel, Fail>;

    void Reply(DialogReply reply) { dialogReplies_.push_back(std::move(reply)); }
    void Answer(MsgAnswer answer) { answers_.push_back(answer); }
    // The answer of the next mesh or archive-entry chooser: a mesh code or an
    // index, nothing for Escape.
    void Choose(std::optional<int> choice) { choices_.push_back(choice); }
    // The answer of the next chooser of several meshes; nothing for Escape.
    void ChooseSeveral(std::optional<std::vector<int>> choice) { severalChoices_.push_back(std::move(choice)); }
    bool ScriptUsedUp() const
    {
        return dialogReplies_.empty() && answers_.empty() && choices_.empty() && severalChoices_.empty();
    }

    std::vector<PlatformCall> calls;
    int eventPoints = 0;

    // Run while a dialog or box is up, and at every event point of a job.
    std::function<void()> whileDialog;
    std::function<void(const MessageBoxRequest&)> whileBox;
    std::function<void()> atEventPoint;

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
    void DoEvents() override;

private:
    std::optional<QString> ShowDialog(DialogKind kind, const QString& filter, int filterIndex, const QString& proposal);

    std::deque<DialogReply> dialogReplies_;
    std::deque<MsgAnswer> answers_;
    std::deque<std::optional<int>> choices_;
    std::deque<std::optional<std::vector<int>>> severalChoices_;

    std::optional<int> NextChoice();
};

}  // namespace kasumida::testing

namespace kasumida {
void PrintTo(const MessageBoxRequest& box, std::ostream* out);
}
