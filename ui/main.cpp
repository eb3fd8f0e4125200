#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>

#include "ui/form1.h"
#include "ui/qt_platform.h"

namespace {

bool Set(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value;
}

}  // namespace

int main(int argc, char* argv[])
{
    // Without a screen Qt would abort with a backtrace; say plainly why instead.
    if (!Set("DISPLAY") && !Set("WAYLAND_DISPLAY") && !Set("QT_QPA_PLATFORM")) {
        std::fputs("kasumida: cannot open the window: there is no display (DISPLAY and WAYLAND_DISPLAY are unset); "
                   "start it from a desktop session, or on a virtual screen with: xvfb-run -a kasumida\n",
                   stderr);
        return 1;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kasumida"));
    QApplication::setApplicationVersion(QStringLiteral("0.84"));
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.kasumida.Kasumida"));

    // The window speaks Japanese, so the dialogs Qt provides do too, where
    // their translation is installed.
    QTranslator qtTexts;
    if (qtTexts.load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts);

    kasumida::QtPlatform platform;
    kasumida::Form1 form(platform);
    form.show();
    return QApplication::exec();
}
