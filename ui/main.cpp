#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include "ui/form1.h"
#include "ui/qt_platform.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kasumida"));
    QApplication::setApplicationVersion(QStringLiteral("0.84"));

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
