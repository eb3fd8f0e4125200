#pragma once

#include <unistd.h>

#include <filesystem>
#include <set>

#include <QApplication>
#include <QFileInfo>

#include <gtest/gtest.h>

#include "tests/ui/form_support.h"

namespace kasumida::testing {

inline std::set<std::filesystem::path> FilesIn(const std::filesystem::path& folder)
{
    std::set<std::filesystem::path> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename());
    return names;
}

// Permission bits mean nothing to root; main() leaves root where it can.
inline bool PermissionsApply() { return ::geteuid() != 0; }

// A window on the scripted platform, and a fresh folder to work in.
class WindowTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        EXPECT_TRUE(platform.ScriptUsedUp()) << "the window asked for fewer dialogs or answers than scripted";
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the busy pointer was left on";
    }

    QString PathOf(std::string_view name) const { return QPath(dir / name); }

    // Picks source and destination through the commands, agreeing to replace
    // an existing destination, and forgets the calls.
    void ChooseFiles(const QString& source, const QString& destination)
    {
        platform.Reply(source);
        form.SelectInputFile();
        platform.Reply(destination);
        if (QFileInfo(destination).isFile())
            platform.Answer(MsgAnswer::Yes);
        form.SelectOutputFile();
        ASSERT_EQ(StateOf(form), (WindowState{source, destination, false, false}));
        platform.calls.clear();
        platform.eventPoints = 0;
    }

    ScriptedPlatform platform;
    Form1 form{platform};
    TempDir dir;
};

}  // namespace kasumida::testing
