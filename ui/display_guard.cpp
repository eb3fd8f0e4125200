#include "ui/display_guard.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include <unistd.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace kasumida {

namespace {

std::mutex guardMutex;
DisplayGuard* activeGuard = nullptr;
std::vector<TriedPlatform> triedPlatforms;

std::string Environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Qt names each plugin it gives up on in a message of its plugin category:
// 'Could not load the Qt platform plugin "xcb" in "" even though it was
// found.' or 'Could not find the Qt platform plugin "bogus" in ""'.
void NoteTriedPlatform(const QString& message)
{
    static const QString kMarker = QStringLiteral("Qt platform plugin \"");
    const qsizetype start = message.indexOf(kMarker);
    if (start < 0)
        return;
    const qsizetype nameStart = start + kMarker.size();
    const qsizetype nameEnd = message.indexOf(QLatin1Char('"'), nameStart);
    if (nameEnd < 0)
        return;
    triedPlatforms.push_back({message.mid(nameStart, nameEnd - nameStart).toStdString(),
                              !message.startsWith(QStringLiteral("Could not find"))});
}

// What Qt tries when it has said nothing about it: the platforms QT_QPA_PLATFORM
// lists, or else Wayland first in a Wayland session, then X.
std::vector<TriedPlatform> PlatformsFromEnvironment(const EnvironmentLookup& environment)
{
    std::vector<TriedPlatform> tried;
    const QString chosen = QString::fromStdString(environment("QT_QPA_PLATFORM"));
    for (const QString& name : chosen.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        tried.push_back({name.section(QLatin1Char(':'), 0, 0).toStdString(), true});
    if (!tried.empty())
        return tried;
    if (!environment("WAYLAND_DISPLAY").empty() || environment("XDG_SESSION_TYPE") == "wayland")
        tried.push_back({"wayland", true});
    tried.push_back({"xcb", true});
    return tried;
}

std::string Describe(const TriedPlatform& platform, const EnvironmentLookup& environment)
{
    if (platform.name == "xcb") {
        const std::string display = environment("DISPLAY");
        return display.empty() ? "an X display (DISPLAY is unset)" : "the X display \"" + display + "\" (DISPLAY)";
    }
    if (platform.name.starts_with("wayland")) {
        const std::string display = environment("WAYLAND_DISPLAY");
        std::string text = display.empty() ? "the Wayland display \"wayland-0\" (WAYLAND_DISPLAY is unset)"
                                           : "the Wayland display \"" + display + "\" (WAYLAND_DISPLAY)";
        if (!platform.installed)
            text += ", for want of Qt's Wayland platform plugin (Debian package qt6-wayland)";
        return text;
    }
    return "the platform \"" + platform.name + "\" (QT_QPA_PLATFORM)" +
           (platform.installed ? "" : ", which this Qt does not have");
}

}  // namespace

std::string DisplayFailureText(std::span<const TriedPlatform> tried, const EnvironmentLookup& environment)
{
    std::vector<TriedPlatform> platforms(tried.begin(), tried.end());
    if (platforms.empty())
        platforms = PlatformsFromEnvironment(environment);

    std::vector<std::string> descriptions;
    bool onlyX = true;
    for (const TriedPlatform& platform : platforms) {
        std::string description = Describe(platform, environment);
        if (std::find(descriptions.begin(), descriptions.end(), description) == descriptions.end())
            descriptions.push_back(std::move(description));
        onlyX = onlyX && platform.name == "xcb";
    }
    std::string text = "cannot open the window: could not open ";
    for (std::size_t i = 0; i < descriptions.size(); ++i)
        text += (i == 0 ? "" : " nor ") + descriptions[i];
    // A virtual X screen works whatever the session: name X outright unless
    // X is what Qt would pick anyway.
    text += onlyX ? "; to run without a desktop, use a virtual screen: xvfb-run -a kasumida"
                  : "; to run without a desktop, use a virtual X screen: QT_QPA_PLATFORM=xcb xvfb-run -a kasumida";
    return text;
}

DisplayGuard::DisplayGuard()
{
    const std::lock_guard lock(guardMutex);
    triedPlatforms.clear();
    activeGuard = this;
    std::fflush(stderr);
    held_ = std::tmpfile();
    if (held_) {
        savedStandardError_ = dup(STDERR_FILENO);
        if (savedStandardError_ < 0 || dup2(fileno(held_), STDERR_FILENO) < 0) {
            // Nothing can be held back; the messages then go out as they come.
            if (savedStandardError_ >= 0)
                close(savedStandardError_);
            savedStandardError_ = -1;
            std::fclose(held_);
            held_ = nullptr;
        }
    }
    previous_ = qInstallMessageHandler(&DisplayGuard::Handle);
}

DisplayGuard::~DisplayGuard()
{
    qInstallMessageHandler(previous_);
    const std::lock_guard lock(guardMutex);
    RestoreStandardError();
    activeGuard = nullptr;
}

void DisplayGuard::RestoreStandardError()
{
    if (!held_)
        return;
    std::fflush(stderr);
    dup2(savedStandardError_, STDERR_FILENO);
    close(savedStandardError_);
    savedStandardError_ = -1;
    std::rewind(held_);
    char buffer[4096];
    for (std::size_t size; (size = std::fread(buffer, 1, sizeof buffer, held_)) > 0;)
        std::fwrite(buffer, 1, size, stderr);
    std::fclose(held_);
    held_ = nullptr;
}

void DisplayGuard::Handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    std::unique_lock lock(guardMutex);
    DisplayGuard* guard = activeGuard;
    if (context.category && std::strcmp(context.category, "qt.qpa.plugin") == 0)
        NoteTriedPlatform(message);
    if (type == QtFatalMsg && guard) {
        if (message.contains(QStringLiteral("no Qt platform plugin could be initialized"))) {
            // What Qt and the plugins said is the long form of this one line.
            if (guard->held_)
                dup2(guard->savedStandardError_, STDERR_FILENO);
            const std::string line = "kasumida: " + DisplayFailureText(triedPlatforms, Environment) + "\n";
            std::fputs(line.c_str(), stderr);
            std::fflush(stderr);
            std::_Exit(1);
        }
        // Any other fatal message goes out with what led to it.
        guard->RestoreStandardError();
    }
    const QtMessageHandler previous = guard ? guard->previous_ : nullptr;
    lock.unlock();
    if (previous) {
        previous(type, context, message);
    } else {
        const QByteArray line = qFormatLogMessage(type, context, message).toLocal8Bit() + '\n';
        std::fputs(line.constData(), stderr);
    }
}

}  // namespace kasumida
