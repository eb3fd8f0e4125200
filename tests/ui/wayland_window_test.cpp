// The window on a Wayland compositor: started with a file, it opens showing
// that file. wayland_test.sh runs this under a headless Weston.

#include <QApplication>
#include <QGuiApplication>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include "ui/command_line.h"
#include "ui/form1.h"
#include "ui/qt_platform.h"
#include "ui/text_label.h"

namespace kasumida {
namespace {

TEST(WaylandWindow, StartedWithAFileTheWindowOpensShowingIt)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("wayland"));
    QtPlatform platform;
    Form1 form(platform);
    const QString sample = StartFilePath(KASUMIDA_SAMPLE_FILE);
    ASSERT_TRUE(form.AcceptSourceFile(sample));
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form, 30000)) << "the compositor never showed the window";
    EXPECT_TRUE(form.windowHandle()->isExposed());
    EXPECT_EQ(form.LabelInputFile->text(), sample);
    EXPECT_EQ(form.centralWidget()->size(), QSize(513, 226));
    EXPECT_TRUE(form.CmdInputFile->isEnabled());
}

}  // namespace
}  // namespace kasumida

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
