/*
 * Runs save recovery once and, if any saves were found, shows them all in a single box under the
 * program title.
 */
#include "ui/unfinished_saves.h"

#include "core/save/save_recovery.h"
#include "ui/messages.h"
#include "ui/platform.h"

namespace kasumida {

void ReportUnfinishedSaves(Platform& platform)
{
    const std::vector<RecoveredSave> saves = RecoverUnfinishedSaves();
    if (saves.empty())
        return;
    MessageBoxRequest box;
    // An exclamation icon when any save could not be recovered, information otherwise.
    box.icon = AnyNotRecovered(saves) ? MsgIcon::Exclamation : MsgIcon::Information;
    box.title = messages::kProgramTitle;
    box.text = QString::fromStdString(DescribeRecoveredSaves(saves));
    platform.MsgBox(nullptr, box);
}

}  // namespace kasumida
