#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFont>
#include <QObject>
#include <QScreen>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include "ui/text_label.h"

namespace kasumida {
namespace {

// Notes the text a label holds each time it is painted.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(TextLabel& label) : label_(label) { label.installEventFilter(this); }
    QStringList painted;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted << label_.text();
        return false;
    }

private:
    TextLabel& label_;
};

// The window's path labels: two lines of its 17-pixel font.
void AsPathLabel(TextLabel& label)
{
    QFont font;
    font.setPixelSize(17);
    label.setFont(font);
    label.resize(313, 41);
}

TEST(TextLabel, HoldsEveryTextAndPaintsTheLastOneOfABurst)
{
    TextLabel label;
    label.resize(300, 25);
    label.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&label));
    PaintWatch watch(label);

    // As in a conversion: a new text for every record, posted events between.
    QElapsedTimer clock;
    clock.start();
    for (int record = 0; record < 2000; ++record) {
        const QString text = QStringLiteral("変換中... : %1").arg(record, 8, 10, QLatin1Char('0'));
        label.setText(text);
        ASSERT_EQ(label.text(), text);
        QCoreApplication::sendPostedEvents();
    }
    // A label that repaints for every text paints 2000 times here; this one
    // paints at most once a screen frame.
    const double frame = 1000.0 / label.screen()->refreshRate();
    const auto elapsed = static_cast<double>(clock.elapsed());
    EXPECT_LE(static_cast<double>(watch.painted.size()), elapsed / frame + 2) << "in " << elapsed << " ms";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !watch.painted.isEmpty() && watch.painted.last() == label.text(); }));

    // Emptying the line after a job is painted too.
    label.setText({});
    EXPECT_TRUE(QTest::qWaitFor([&] { return watch.painted.last().isEmpty(); }));
}

TEST(TextLabel, ATextTooLongForItsBoxIsWholeInItsToolTip)
{
    TextLabel label;
    AsPathLabel(label);
    const QString shortPath = QStringLiteral("/data/kyushu.lus");
    const QString longPath = QStringLiteral("/home/user/データ/土地利用/") + QString(200, QLatin1Char('x')) +
                             QStringLiteral("/kyushu.lus");
    label.setText(longPath);
    label.grab();
    EXPECT_EQ(label.toolTip(), longPath);
    EXPECT_EQ(label.text(), longPath);
    label.setText(shortPath);
    label.grab();
    EXPECT_EQ(label.toolTip(), QString());
}

// A path breaks after a '/' where the line must wrap, so that no folder or
// file name is cut in two; a name longer than a line breaks where it must.
TEST(TextLabel, APathBreaksAfterASlash)
{
    TextLabel label;
    AsPathLabel(label);
    const QString path = QStringLiteral("/home/user/国土数値情報/L03-18M-sample-jgd.dat");
    label.setText(path);
    QStringList lines = label.Lines();
    ASSERT_EQ(lines.size(), 2) << lines.join('|').toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("/home/user/国土数値情報/"));
    EXPECT_EQ(lines.join(QString()), path);

    // Without a slash to break at, the line is filled.
    label.resize(120, 41);
    label.setText(QStringLiteral("/") + QString(30, QLatin1Char('x')));
    lines = label.Lines();
    ASSERT_GE(lines.size(), 2);
    EXPECT_GT(lines[0].size(), 5) << lines[0].toStdString();
}

// Where a path is too long for the label, the folders give way before the
// file's name and the mesh chosen after it.
TEST(TextLabel, ALongPathKeepsItsFileNameWhole)
{
    TextLabel label;
    AsPathLabel(label);
    const QString name = QStringLiteral("/L03-18M-13-jgd.dat　（1次メッシュ 5339）");
    label.setText(QStringLiteral("/tmp/kasumida-test-ww6DrX/国土数値情報/土地利用細分メッシュ") + name);
    const QString shown = label.Lines().join(QString());
    EXPECT_TRUE(shown.startsWith(QStringLiteral("/tmp/"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(name)) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    // The mesh goes to a line of its own rather than cut the name in two.
    EXPECT_EQ(label.Lines().last(), QStringLiteral("（1次メッシュ 5339）"));
}

}  // namespace
}  // namespace kasumida
