// The installed program opens its help document from where it was installed:
// a program in <prefix>/bin finds <prefix>/share/kasumida/help.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextFragment>
#include <QUrl>

#include "ui/help_viewer.h"
#include "ui/messages.h"
#include "ui/platform.h"
#include "ui/qt_platform.h"

namespace kasumida {
namespace {

TEST(InstalledHelp, OpensAtItsContentsWithEveryPicture)
{
    // The staged install's prefix comes from the environment; without it no installed document can
    // be located, so the test stops here.
    const QString prefix = QString::fromLocal8Bit(qgetenv("KASUMIDA_STAGED_PREFIX"));
    ASSERT_FALSE(prefix.isEmpty()) << "KASUMIDA_STAGED_PREFIX names the staged install";
    // cleanPath collapses doubled or trailing slashes in the prefix, so the path matches the
    // browser's local file exactly in the comparison below.
    const QString installedDocument = QDir::cleanPath(prefix + "/share/kasumida/help/kasumida.html");
    ASSERT_TRUE(QFileInfo(installedDocument).isFile()) << installedDocument.toStdString();

    // The platform is given the bin folder and finds the help under the sibling share folder.
    QtPlatform platform(prefix + "/bin");
    platform.ShowHelp(nullptr, messages::kHelpFile, kHelpContents);
    // Asserted first, because the browser is reached through the viewer.
    ASSERT_NE(platform.Viewer(), nullptr);
    QTextBrowser* browser = platform.Viewer()->Browser();
    EXPECT_EQ(browser->source().toLocalFile(), installedDocument);
    EXPECT_EQ(browser->source().fragment(), "contents");
    // Checking the text proves the document was actually loaded, not only that a source was set.
    EXPECT_TRUE(browser->toPlainText().contains(QStringLiteral("目次")));

    // Pictures are looked up beside the document, so they must be installed too.
    const QDir folder = QFileInfo(installedDocument).dir();
    // Every block's fragments are walked; an image fragment's format carries the picture name,
    // resolved against the document's folder.
    for (QTextBlock block = browser->document()->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.charFormat().isImageFormat())
                continue;
            const QString name = fragment.charFormat().toImageFormat().name();
            EXPECT_TRUE(QFileInfo(folder.filePath(name)).isFile()) << "missing picture " << name.toStdString();
        }
}

}  // namespace
}  // namespace kasumida

int main(int argc, char** argv)
{
    // The help viewer is a widget, so a full QApplication is needed, not a core one.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
