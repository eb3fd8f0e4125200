// The installed file type, read through Qt's MIME database as a file manager
// built on Qt reads it. mime_type_test.sh points the database at the staged
// install.

#include <ostream>

#include <QCoreApplication>
#include <QLocale>
#include <QMimeDatabase>
#include <QMimeType>

#include <gtest/gtest.h>

// GoogleTest uses this to print QString values in failure messages as quoted text.
void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

// Read on each call, so every test sees the same configured name.
QString TypeName()
{
    return QString::fromLocal8Bit(qgetenv("KASUMIDA_MIME_TYPE"));
}

TEST(MimeType, LusFilesOfAnyCaseAreLandUseMeshData)
{
    // Stops the test when the variable is unset, before any comparisons run.
    ASSERT_FALSE(TypeName().isEmpty()) << "KASUMIDA_MIME_TYPE names the type";
    const QMimeDatabase database;
    // Upper, lower and mixed case and a non-ASCII base name must all match on extension alone.
    for (const char* name : {"a.lus", "b.LUS", "c.Lus", "霞田.lus"})
        EXPECT_EQ(database.mimeTypeForFile(QString::fromUtf8(name), QMimeDatabase::MatchExtension).name(), TypeName())
            << name;
    // Near misses: a longer suffix, the bare word with no dot, lus followed by another suffix, and
    // a shorter suffix.
    for (const char* name : {"a.lusx", "lus", "a.lus.bmp", "a.lu"})
        EXPECT_NE(database.mimeTypeForFile(QString::fromUtf8(name), QMimeDatabase::MatchExtension).name(), TypeName())
            << name;
    // The sample, by its name and its contents together.
    EXPECT_EQ(database.mimeTypeForFile(QStringLiteral(KASUMIDA_SAMPLE_FILE)).name(), TypeName());
}

// Unified land-use text is told by its header record, whatever its name; a
// .dat file of anything else is not claimed.
TEST(MimeType, UnifiedLandUseTextIsToldByItsHeader)
{
    const QString unified = QString::fromLocal8Bit(qgetenv("KASUMIDA_UNIFIED_MIME_TYPE"));
    ASSERT_FALSE(unified.isEmpty()) << "KASUMIDA_UNIFIED_MIME_TYPE names the type";
    const QMimeDatabase database;
    const QByteArray header = "H  MLIT      L03-18M    42006012000000003\r\n";
    struct Case {
        const char* name;
        QByteArray bytes;
        bool landUse;
    };
    // The same file name with another data code is refused, so the name alone never decides; a
    // name with no extension is still claimed by its header.
    const Case cases[] = {
        {"L03-18M-13-jgd.dat", header, true},
        {"no-extension", QByteArray("H  GSI       L03-51M    419760237") + "\r\n", true},
        {"L03-18M-13-jgd.dat", "H  MLIT      P03-18M    42006012000000003\r\n", false},  // another data code
        {"game.dat", "H  saved game\r\n", false},
        {"settings.dat", "[settings]\nname=value\n", false},
        {"binary.dat", QByteArray("\x00\x01\x02\x03H  ", 8), false},
    };
    for (const Case& c : cases) {
        // Name and bytes are judged together in memory, with no file on disk.
        const QString type = database.mimeTypeForFileNameAndData(QString::fromUtf8(c.name), c.bytes).name();
        // Comparing the booleans lets one expectation cover both claimed and refused cases.
        EXPECT_EQ(type == unified, c.landUse) << c.name << " is " << type.toStdString();
    }
    const QMimeType type = database.mimeTypeForName(unified);
    EXPECT_TRUE(type.inherits(QStringLiteral("text/plain")));
    // With no suffixes, only the contents can identify this type.
    EXPECT_TRUE(type.suffixes().isEmpty());
    EXPECT_EQ(database.mimeTypeForFile(QStringLiteral(KASUMIDA_UNIFIED_SAMPLE)).name(), unified);
}

TEST(MimeType, IsTextWithAJapaneseAndAnEnglishName)
{
    const QMimeType type = QMimeDatabase().mimeTypeForName(TypeName());
    ASSERT_TRUE(type.isValid());
    EXPECT_TRUE(type.inherits(QStringLiteral("text/plain")));
    EXPECT_EQ(type.suffixes(), QStringList{QStringLiteral("lus")});
    // comment() follows the default locale at the time of the call, so switching the default
    // between calls changes the language returned.
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    EXPECT_EQ(type.comment(), QStringLiteral("1/10細分区画土地利用データ"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(type.comment(), QStringLiteral("1/10 subdivided land-use mesh data"));
}

}  // namespace

int main(int argc, char* argv[])
{
    // Only the MIME database is used, so a core application suffices.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
