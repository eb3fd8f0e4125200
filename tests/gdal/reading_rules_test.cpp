// Two reading rules as GIS users meet them through gdalinfo and
// gdallocationinfo: unified text whose lines end in a carriage return alone
// (old conversions), and records whose first-level mesh lies outside the
// range the mesh system covers for Japan.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <regex>
#include <sstream>

#include "tests/gdal/gdal_test_support.h"

namespace kasumida {
namespace {

using namespace kasumida::testing;

MeshRecord Striped(std::string mesh, int seed)
{
    MeshRecord record{std::move(mesh), {}};
    for (int k = 0; k < 100; ++k)
        record.codes[static_cast<std::size_t>(k)] = 1 + (seed + 3 * (k / 10) + 7 * (k % 10)) % 15;
    return record;
}

const std::vector<MeshRecord>& Records()
{
    static const std::vector<MeshRecord> records{
        Striped("53390000", 0),
        Striped("53397799", 5),
        Striped("53374512", 9),
        Striped("51402608", 13),
    };
    return records;
}

std::string Size(const QJsonObject& info)
{
    const QJsonArray size = info["size"].toArray();
    return std::to_string(size[0].toInt()) + " x " + std::to_string(size[1].toInt());
}

QJsonObject Metadata(const ToolRun& run)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(run.out)).object()["metadata"].toObject()[""].toObject();
}

// Lines ended by a carriage return alone are lines: every record is placed,
// none is skipped, and the cells lie where their codes say.
TEST(ReadingRules, LinesEndedByCarriageReturnAloneAreLines)
{
    TempDir scratch;
    for (const Layout layout : {Layout::Survey1976, Layout::Survey2006}) {
        const std::filesystem::path path = scratch / "L03-cr-jgd.dat";
        WriteBytes(path, UnifiedFile(layout, Records(), "\r"));
        const ToolRun run = RunTool({"gdalinfo", "-json", path.string()});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
        const QJsonObject info = QJsonDocument::fromJson(QByteArray::fromStdString(run.out)).object();
        EXPECT_EQ(Size(info), "3200 x 2400");
        const QJsonObject metadata = Metadata(run);
        EXPECT_EQ(metadata["RECORDS"].toString().toStdString(), "4");
        EXPECT_EQ(metadata["SKIPPED_RECORDS"].toString().toStdString(), "0");
        EXPECT_EQ(metadata["LINES"].toString().toStdString(), "5");

        // Cell (row 6, column 1) of 51402608, from the south-west corner of
        // its third-level mesh.
        const double lat = 51 / 1.5 + 2 * 5.0 / 60 + 0 * 30.0 / 3600 + 6.5 * 3.0 / 3600;
        const double lon = 140 + 6 * 7.5 / 60 + 8 * 45.0 / 3600 + 1.5 * 4.5 / 3600;
        const ToolRun value = RunTool(
            {"gdallocationinfo", "-valonly", "-geoloc", path.string(), std::to_string(lon), std::to_string(lat)});
        EXPECT_EQ(value.out, std::to_string(Records()[3].codes[61]) + "\n") << value.err;
    }
}

// A record whose first-level mesh lies outside latitude parts 30-68 and
// longitude parts 22-53 is skipped under a reason of its own; it neither
// widens the raster nor lands anywhere. The edges of the range are placed.
TEST(ReadingRules, MeshesOutsideJapansRangeAreSkipped)
{
    const struct {
        const char* mesh;
        bool placed;
    } cases[] = {
        {"00997777", false}, {"53987777", false}, {"53997777", false}, {"29407777", false},
        {"69407777", false}, {"53217777", false}, {"53547777", false}, {"30227777", true},
        {"68537777", true},  {"30537777", true},  {"68227777", true},
    };
    TempDir scratch;
    for (const bool lus : {false, true})
        for (const auto& c : cases) {
            std::vector<MeshRecord> records = Records();
            records.push_back(Striped(c.mesh, 1));
            const std::filesystem::path path = scratch / (lus ? "range.lus" : "L03-range-jgd.dat");
            std::string text;
            if (lus) {
                for (const MeshRecord& record : records)
                    text += LusRecord(record);
            } else {
                text = UnifiedFile(Layout::Survey2006, records, "\r\n");
            }
            WriteBytes(path, text);
            const std::string label = std::string(lus ? ".lus " : "unified ") + c.mesh;

            const ToolRun run = RunTool({"gdalinfo", "-json", path.string()});
            ASSERT_EQ(run.exitCode, 0) << label << ": " << run.err;
            const QJsonObject metadata = Metadata(run);
            const std::string meshes = metadata["FIRST_LEVEL_MESHES"].toString().toStdString();
            EXPECT_EQ(meshes.find(std::string(c.mesh, 4)) != std::string::npos, c.placed) << label << ": " << meshes;
            if (c.placed) {
                EXPECT_EQ(metadata["SKIPPED_RECORDS"].toString().toStdString(), "0") << label;
                continue;
            }
            EXPECT_EQ(metadata["RECORDS"].toString().toStdString(), "4") << label;
            EXPECT_EQ(metadata["SKIPPED_RECORDS"].toString().toStdString(), "1") << label;
            const QJsonObject info = QJsonDocument::fromJson(QByteArray::fromStdString(run.out)).object();
            EXPECT_EQ(Size(info), "3200 x 2400") << label;
            // One reason, not one of the layout's own (length, layer code,
            // digits, cells).
            const std::string reasons = metadata["SKIPPED_REASONS"].toString().toStdString();
            EXPECT_TRUE(std::regex_match(reasons, std::regex("[^,()]+ \\(1\\)"))) << label << ": " << reasons;
            for (const char* other : {"length", "layer code", "not 8 digits", "cell", "0-7"})
                EXPECT_EQ(reasons.find(other), std::string::npos) << label << ": " << reasons;
            EXPECT_NE(run.err.find("1 records skipped"), std::string::npos) << label << ": " << run.err;
        }
}

}  // namespace
}  // namespace kasumida
