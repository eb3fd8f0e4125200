#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <QApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

// Permission bits do not stop root, and CI runs as root: run as an ordinary
// user instead, so that an unwritable folder or an unreadable file is what it
// is for the people who use the program.
void LeaveRoot()
{
    if (::geteuid() != 0)
        return;
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr || ::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 ||
        ::setuid(nobody->pw_uid) != 0) {
        std::fprintf(stderr, "Could not leave root; the permission cases will be skipped.\n");
        return;
    }
    // A changed user makes the process undumpable, which would keep
    // LeakSanitizer from inspecting it.
    ::prctl(PR_SET_DUMPABLE, 1);
}

}  // namespace

int main(int argc, char* argv[])
{
    LeaveRoot();
    // A save records what it does in the user's state folder; the tests'
    // home is root's, so the user they run as gets a state folder of its own.
    char state[] = "/tmp/kasumida-state-XXXXXX";
    if (::mkdtemp(state) != nullptr)
        ::setenv("XDG_STATE_HOME", state, 1);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt keeps what its dialogs remember in a test area of its own, never in
    // the settings of the user who runs the tests.
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    std::error_code ignored;
    std::filesystem::remove_all(state, ignored);
    return result;
}
