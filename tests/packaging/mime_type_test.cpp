// The installed file type, read through Qt's MIME database as a file manager
// built on Qt reads it. mime_type_test.sh points the database at the staged
// install.

#include <ostream>

#include <QCoreApplication>
#include <QLocale>
#include <QMimeDatabase>
#include <QMimeType>

#include <gtest/gtest.h>

void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

QString TypeName()
{
    return QString::fromLocal8Bit(qgetenv("KASUMIDA_MIME_TYPE"));
}

TEST(MimeType, LusFilesOfAnyCaseAreLandUseMeshData)
{
    ASSERT_FALSE(TypeName().isEmpty()) << "KASUMIDA_MIME_TYPE names the type";
    const QMimeDatabase database;
    for (const char* name : {"a.lus", "b.LUS", "c.Lus", "霞田.lus"})
        EXPECT_EQ(database.mimeTypeForFile(QString::fromUtf8(name), QMimeDatabase::MatchExtension).name(), TypeName())
            << name;
    for (const char* name : {"a.lusx", "lus", "a.lus.bmp", "a.lu"})
        EXPECT_NE(database.mimeTypeForFile(QString::fromUtf8(name), QMimeDatabase::MatchExtension).name(), TypeName())
            << name;
    // The sample, by its name and its contents together.
    EXPECT_EQ(database.mimeTypeForFile(QStringLiteral(KASUMIDA_SAMPLE_FILE)).name(), TypeName());
}

TEST(MimeType, IsTextWithAJapaneseAndAnEnglishName)
{
    const QMimeType type = QMimeDatabase().mimeTypeForName(TypeName());
    ASSERT_TRUE(type.isValid());
    EXPECT_TRUE(type.inherits(QStringLiteral("text/plain")));
    EXPECT_EQ(type.suffixes(), QStringList{QStringLiteral("lus")});
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    EXPECT_EQ(type.comment(), QStringLiteral("1/10細分区画土地利用データ"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(type.comment(), QStringLiteral("1/10 subdivided land-use mesh data"));
}

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
