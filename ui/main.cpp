#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>

#include "ui/command_line.h"
#include "ui/display_guard.h"
#include "ui/form1.h"
#include "ui/qt_platform.h"
#include "ui/unfinished_saves.h"

namespace {

bool Set(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value;
}

// Writes a text for --help or --version; a full disk or a closed pipe is an
// error, as in every program that writes to its standard output.
int PrintAndExit(const std::string& text, kasumida::Language language)
{
    std::fputs(text.c_str(), stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fputs(language == kasumida::Language::Japanese ? "kasumida: 標準出力に書き込めません\n"
                                                            : "kasumida: write error on the standard output\n",
                   stderr);
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char* argv[])
{
    using kasumida::CommandLine;
    const kasumida::Language language = kasumida::MessageLanguage();
    const CommandLine command = kasumida::ParseCommandLine(
        std::span<const char* const>(argv, static_cast<std::size_t>(argc)).subspan(argc > 0 ? 1 : 0), language);
    switch (command.action) {
    case CommandLine::Action::ShowHelp: return PrintAndExit(kasumida::UsageText(language), language);
    case CommandLine::Action::ShowVersion: return PrintAndExit(kasumida::VersionText(), language);
    case CommandLine::Action::Refuse:
        // One line and where to read more, as GNU programs do.
        std::fprintf(stderr, "kasumida: %s\n%s", command.error.c_str(), kasumida::TryHelpText(language).c_str());
        return 2;
    case CommandLine::Action::Compare: return kasumida::RunCompareCommand(command, language);
    case CommandLine::Action::Areas: return kasumida::RunAreasCommand(command, language);
    case CommandLine::Action::Convert: return kasumida::RunConvertCommand(command, language);
    case CommandLine::Action::OpenWindow: break;
    }

    // Without a screen Qt would abort with a backtrace; say plainly why instead.
    if (!Set("DISPLAY") && !Set("WAYLAND_DISPLAY") && !Set("QT_QPA_PLATFORM")) {
        std::fputs(language == kasumida::Language::Japanese
                       ? "kasumida: ウィンドウを開けません: 画面がありません（DISPLAY も WAYLAND_DISPLAY も"
                         "設定されていません）。デスクトップのセッションから起動するか、仮想画面で起動してください: "
                         "xvfb-run -a kasumida\n"
                       : "kasumida: cannot open the window: there is no display (DISPLAY and WAYLAND_DISPLAY are "
                         "unset); start it from a desktop session, or on a virtual screen with: xvfb-run -a kasumida\n",
                   stderr);
        return 1;
    }

    // Qt sees the program name only: the command line is ours, and a file
    // named like one of Qt's options (-style, -platform…) stays a file.
    static char programName[] = "kasumida";
    int qtArgc = 1;
    char* qtArgv[] = {argc > 0 ? argv[0] : programName, nullptr};
    std::unique_ptr<QApplication> app;
    {
        kasumida::DisplayGuard guard;
        app = std::make_unique<QApplication>(qtArgc, qtArgv);
    }
    QApplication::setApplicationName(QStringLiteral("Kasumida"));
    QApplication::setApplicationVersion(QStringLiteral("0.84"));
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.kasumida.Kasumida"));

    // The window speaks Japanese, so the dialogs Qt provides do too, where
    // their translation is installed.
    QTranslator qtTexts;
    if (qtTexts.load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts);

    kasumida::QtPlatform platform;
    // A save the program did not live to finish is put right, and the user
    // told, before anything else can be saved.
    kasumida::ReportUnfinishedSaves(platform);
    kasumida::Form1 form(platform);
    // A file named on the command line is taken as if chosen in the Open
    // dialog; a name it refuses is warned about before the window opens empty.
    if (!command.files.empty())
        form.AcceptSourceFile(kasumida::StartFilePath(command.files.front()));
    form.show();
    return QApplication::exec();
}
