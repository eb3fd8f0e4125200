#pragma once

#include <filesystem>

#include <QFileInfo>
#include <QString>
#include <QStringList>

#include "core/error.h"
#include "ui/messages.h"
#include "ui/platform.h"

// What the comparison and areas dialogs share: their sources' file types,
// paths both ways, and their two kinds of box.
namespace kasumida::dialogs {

inline const QString kLandUseSourceFilter = QStringLiteral(
    "土地利用データ (*.lus;*.dat;*.zip;*.shp;*.dbf)|*.lus;*.dat;*.zip;*.shp;*.dbf|"
    "すべてのﾌｧｲﾙ (*.*)|*.*");

inline QString Text(const std::filesystem::path& path) { return QString::fromStdString(PathText(path)); }

inline std::filesystem::path PathOf(const QString& name) { return QFileInfo(name).filesystemFilePath(); }

// A box with the program's title and one OK button.
inline void Tell(Platform& platform, QWidget* owner, MsgIcon icon, const QString& text)
{
    MessageBoxRequest box;
    box.icon = icon;
    box.title = messages::kProgramTitle;
    box.text = text;
    platform.MsgBox(owner, box);
}

// Whether the user agrees to replace the files that exist of those about to
// be written; no question when none does.
inline bool AgreesToReplace(Platform& platform, QWidget* owner, const std::vector<std::filesystem::path>& files)
{
    QStringList existing;
    for (const std::filesystem::path& path : files)
        if (QFileInfo::exists(Text(path)))
            existing << Text(path);
    if (existing.isEmpty())
        return true;
    MessageBoxRequest box;
    box.icon = MsgIcon::Exclamation;
    box.buttons = MsgButtons::YesNo;
    box.defaultButton = MsgAnswer::No;
    box.title = messages::kProgramTitle;
    box.text = existing.join(QLatin1Char('\r')) + QLatin1Char('\r') + messages::kAlreadyExists;
    return platform.MsgBox(owner, box) == MsgAnswer::Yes;
}

}  // namespace kasumida::dialogs
