#include "tests/ui/scripted_platform.h"

#include <stdexcept>

#include <gtest/gtest.h>

namespace kasumida {

void PrintTo(const MessageBoxRequest& box, std::ostream* out)
{
    // The names are picked by the enum's integer value, so their order follows the order of the
    // enum's members.
    static constexpr const char* kIcons[] = {"None", "Exclamation", "Critical", "Information"};
    static constexpr const char* kAnswers[] = {"Ok", "Yes", "No"};
    QString text = box.text;
    // Carriage returns are printed as a visible "\r", so a multi-line box text stays on one line
    // of failure output.
    text.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
    *out << "Box{" << kIcons[static_cast<int>(box.icon)] << ", "
         << (box.buttons == MsgButtons::Ok ? "Ok" : "YesNo") << ", default "
         << kAnswers[static_cast<int>(box.defaultButton)] << ", title \"" << box.title.toStdString() << "\", \""
         << text.toStdString() << "\"}";
}

namespace testing {

void PrintTo(const DialogCall& call, std::ostream* out)
{
    *out << (call.kind == DialogKind::Open ? "Open{" : call.kind == DialogKind::Save ? "Save{" : "Folder{") << '"' << call.filter.toStdString() << "\", \""
         << call.proposal.toStdString() << "\", type " << call.filterIndex << '}';
}

void PrintTo(const HelpCall& call, std::ostream* out)
{
    *out << "Help{\"" << call.helpFile.toStdString() << "\", " << call.helpCommand << '}';
}

void PrintTo(const MeshChooserCall& call, std::ostream* out)
{
    *out << "MeshChooser{\"" << call.source.toStdString() << "\"";
    for (const MeshChoice& mesh : call.meshes)
        *out << ", " << mesh.code << " " << mesh.area.toStdString() << " " << mesh.records;
    *out << '}';
}

void PrintTo(const MeshesChooserCall& call, std::ostream* out)
{
    *out << "MeshesChooser{\"" << call.prompt.toStdString() << "\"";
    for (const int mesh : call.meshes)
        *out << " " << mesh;
    *out << ", ticked";
    for (const int mesh : call.chosen)
        *out << " " << mesh;
    *out << '}';
}

void PrintTo(const EntryChooserCall& call, std::ostream* out)
{
    *out << "EntryChooser{\"" << call.archive.toStdString() << "\", " << call.names.join(QStringLiteral(", ")).toStdString()
         << '}';
}

std::optional<QString> ScriptedPlatform::ShowOpen(QWidget*, const QString& filter, int filterIndex,
                                                  const QString& proposal)
{
    return ShowDialog(DialogKind::Open, filter, filterIndex, proposal);
}

std::optional<QString> ScriptedPlatform::ShowSave(QWidget*, const QString& filter, int filterIndex,
                                                  const QString& proposal)
{
    return ShowDialog(DialogKind::Save, filter, filterIndex, proposal);
}

std::optional<QString> ScriptedPlatform::ShowDialog(DialogKind kind, const QString& filter, int filterIndex,
                                                    const QString& proposal)
{
    // The call is logged before the hook and the queue check, so even an unexpected dialog shows
    // up in `calls`.
    calls.emplace_back(DialogCall{kind, filter, proposal, filterIndex});
    if (whileDialog)
        whileDialog();
    if (dialogReplies_.empty()) {
        ADD_FAILURE() << "a file dialog the script did not expect";
        return std::nullopt;
    }
    const DialogReply reply = dialogReplies_.front();
    dialogReplies_.pop_front();
    // A Fail reply makes the dialog throw with its description. A Cancel reply matches neither
    // branch and ends as nullopt.
    if (const auto* fail = std::get_if<Fail>(&reply))
        throw std::runtime_error(fail->description);
    if (const auto* chosen = std::get_if<QString>(&reply))
        return *chosen;
    return std::nullopt;
}

std::optional<QString> ScriptedPlatform::ShowFolder(QWidget*, const QString& proposal)
{
    // Folder dialogs have no filter. Index 1 equals DialogCall's default, so a test can expect
    // DialogCall{DialogKind::Folder, {}, proposal}.
    return ShowDialog(DialogKind::Folder, {}, 1, proposal);
}

void ScriptedPlatform::ShowHelp(QWidget*, const QString& helpFile, int helpCommand)
{
    // Help is only logged. It runs no hook and takes no answer, so it never fails a script.
    calls.emplace_back(HelpCall{helpFile, helpCommand});
}

MsgAnswer ScriptedPlatform::MsgBox(QWidget*, const MessageBoxRequest& box)
{
    calls.emplace_back(box);
    if (whileBox)
        whileBox(box);
    // OK-only boxes are confirmed without taking from answers_, so a script lists answers only for
    // Yes/No questions.
    if (box.buttons == MsgButtons::Ok)
        return MsgAnswer::Ok;
    if (answers_.empty()) {
        ADD_FAILURE() << "a question the script did not expect";
        return MsgAnswer::No;
    }
    const MsgAnswer answer = answers_.front();
    answers_.pop_front();
    return answer;
}

std::optional<int> ScriptedPlatform::ChooseMesh(QWidget*, const QString& source, const std::vector<MeshChoice>& meshes)
{
    calls.emplace_back(MeshChooserCall{source, meshes});
    return NextChoice();
}

std::optional<std::vector<int>> ScriptedPlatform::ChooseMeshes(QWidget*, const QString& prompt,
                                                               const std::vector<MeshChoice>& meshes,
                                                               const std::vector<int>& chosen)
{
    // Only the mesh codes are logged, in the order shown, so expectations need not repeat each
    // choice's area and record count.
    std::vector<int> listed;
    for (const MeshChoice& mesh : meshes)
        listed.push_back(mesh.code);
    calls.emplace_back(MeshesChooserCall{prompt, listed, chosen});
    if (whileDialog)
        whileDialog();
    if (severalChoices_.empty()) {
        ADD_FAILURE() << "a chooser of several meshes the script did not expect";
        return std::nullopt;
    }
    // A queued nullopt is a scripted Escape. It differs from an empty queue, which returns nullopt
    // too but also fails the test.
    std::optional<std::vector<int>> choice = severalChoices_.front();
    severalChoices_.pop_front();
    return choice;
}

std::optional<int> ScriptedPlatform::ChooseArchiveEntry(QWidget*, const QString& archive, const QStringList& names)
{
    calls.emplace_back(EntryChooserCall{archive, names});
    return NextChoice();
}

std::optional<int> ScriptedPlatform::NextChoice()
{
    if (whileDialog)
        whileDialog();
    if (choices_.empty()) {
        ADD_FAILURE() << "a chooser the script did not expect";
        return std::nullopt;
    }
    // ChooseMesh and ChooseArchiveEntry take from this one queue, so the test's Choose calls must
    // follow the order in which the two choosers come up.
    const std::optional<int> choice = choices_.front();
    choices_.pop_front();
    return choice;
}

void ScriptedPlatform::DoEvents()
{
    // Event points are counted, and the hook lets a test act part-way through a job.
    ++eventPoints;
    if (atEventPoint)
        atEventPoint();
}

}  // namespace testing
}  // namespace kasumida
