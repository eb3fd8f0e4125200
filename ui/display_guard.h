#pragma once

#include <cstdio>
#include <functional>
#include <span>
#include <string>

#include <QtGlobal>

namespace kasumida {

// A platform plugin Qt tried while opening the display, and whether the
// plugin itself was there (it was, and could not open its display) or not.
struct TriedPlatform {
    std::string name;
    bool installed = true;
};

// Looks an environment variable up; empty when unset.
using EnvironmentLookup = std::function<std::string(const char* name)>;

// The one line, without its line break, that says which display could not be
// opened and how to run the program on a virtual screen instead.
std::string DisplayFailureText(std::span<const TriedPlatform> tried, const EnvironmentLookup& environment);

// Stands guard while QApplication is constructed, which is when Qt opens the
// display. When no platform plugin can open one, Qt prints a screenful (and
// the Wayland library prints its own lines straight to the standard error)
// and aborts; under the guard the program prints DisplayFailureText instead
// and exits with status 1. Everything written to the standard error meanwhile
// is held back and passed on when the guard ends.
class DisplayGuard {
public:
    DisplayGuard();
    ~DisplayGuard();
    DisplayGuard(const DisplayGuard&) = delete;
    DisplayGuard& operator=(const DisplayGuard&) = delete;

private:
    static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& message);
    void RestoreStandardError();

    QtMessageHandler previous_ = nullptr;
    std::FILE* held_ = nullptr;
    int savedStandardError_ = -1;
};

}  // namespace kasumida
