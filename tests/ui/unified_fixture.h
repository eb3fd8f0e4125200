#pragma once

// Unified land-use text files written here from the published layout, zip
// archives of them made with the zip command, and the map one first-level
// mesh of them should give, placed cell by cell from the mesh codes; cells
// without data (code 0) are black, as GDAL draws nodata.

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include <QImage>
#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include "core/model/land_use_classes.h"
#include "tests/core/test_support.h"

namespace kasumida::testing {

enum class UnifiedLayout { Survey1976, Survey2006 };

struct MeshRecord {
    std::string mesh;            // the 8-digit third-level mesh code
    std::array<int, 100> codes;  // cell k = 10 * row from the south + column from the west
};

// Codes that differ along rows and columns, so that flips and transpositions
// show, drawn from the classes given.
inline MeshRecord Patterned(std::string mesh, int seed, const std::vector<int>& classes)
{
    MeshRecord record{std::move(mesh), {}};
    for (std::size_t k = 0; k < 100; ++k)
        record.codes[k] = classes[(static_cast<std::size_t>(seed) + 3 * (k / 10) + 7 * (k % 10)) % classes.size()];
    return record;
}

inline const std::vector<int> kLaterCodes{0, 1, 2, 5, 6, 7, 9, 10, 11, 14, 15, 16};
inline const std::vector<int> kEarlyCodes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// Three first-level meshes: 5339 with four records (two corners, one block
// in the middle given twice, the later one winning), 5239 south of it with
// two, and 5340 east of it with one.
inline std::vector<MeshRecord> ThreeMeshes(const std::vector<int>& codes)
{
    return {
        Patterned("53390000", 0, codes), Patterned("52390000", 1, codes), Patterned("53397799", 2, codes),
        Patterned("53394512", 3, codes), Patterned("53400101", 4, codes), Patterned("52397799", 5, codes),
        Patterned("53394512", 6, codes),
    };
}

inline std::string Padded(std::string text, std::size_t width, char fill = ' ', bool left = false)
{
    if (text.size() < width)
        text.insert(left ? 0 : text.size(), width - text.size(), fill);
    return text;
}

inline std::string UnifiedText(UnifiedLayout layout, const std::vector<MeshRecord>& records)
{
    const bool early = layout == UnifiedLayout::Survey1976;
    const std::size_t length = early ? 237 : 120;
    const auto number = [](long long value, std::size_t width) { return Padded(std::to_string(value), width, '0', true); };
    std::string text = Padded("H  " + Padded(early ? "GSI" : "MLIT", 10) + Padded(early ? "L03-51M" : "L03-18M", 10) +
                                  " 4" + (early ? "1976" : "2006") + number(static_cast<long long>(length), 4) +
                                  number(static_cast<long long>(records.size() + 1), 8),
                              length) +
                       "\r\n";
    for (const MeshRecord& record : records) {
        std::string line = "M   3" + record.mesh;
        if (early) {
            line += "13101";
            for (int area = 0; area < 17; ++area)
                line += number(area * 1000, 7);
        } else {
            line += number(1000000, 7);
        }
        for (const int code : record.codes)
            line += "0123456789ABCDEFG"[code];
        text += line + "\r\n";
    }
    return text;
}

// Packs files (without their folders) into a new archive with the zip command.
inline void Zip(const std::filesystem::path& archive, const std::vector<std::filesystem::path>& files)
{
    QStringList arguments{QStringLiteral("-j"), QStringLiteral("-q"), QString::fromStdString(archive.string())};
    for (const auto& file : files)
        arguments << QString::fromStdString(file.string());
    QProcess zip;
    zip.start(QStringLiteral("zip"), arguments);
    ASSERT_TRUE(zip.waitForFinished(30000)) << "zip did not run";
    ASSERT_EQ(zip.exitCode(), 0) << zip.readAllStandardError().toStdString();
}

// The map of first-level mesh `mesh`: cell (row i from the south, column j
// from the west) of third-level mesh pp uu q r s t lies at
// x = 100 r + 10 t + j, y = 799 - (100 q + 10 s + i).
using Map = std::vector<Rgb>;  // 800 x 800, row by row from the top

inline Map ExpectedMap(const std::vector<MeshRecord>& records, int mesh, const Classification& classes)
{
    Map map(800 * 800, kBlack);
    for (const MeshRecord& record : records) {
        if (std::stoi(record.mesh.substr(0, 4)) != mesh)
            continue;
        const auto digit = [&](std::size_t i) { return record.mesh[i] - '0'; };
        for (int k = 0; k < 100; ++k) {
            const int x = 100 * digit(5) + 10 * digit(7) + k % 10;
            const int y = 799 - (100 * digit(4) + 10 * digit(6) + k / 10);
            const int code = record.codes[static_cast<std::size_t>(k)];
            map[static_cast<std::size_t>(800 * y + x)] = code == 0 ? kBlack : classes.colors[static_cast<std::size_t>(code)];
        }
    }
    return map;
}

// Compares a written bitmap with the expected map, naming a few differences.
inline void ExpectMap(const std::filesystem::path& bitmap, const Map& expected)
{
    const QImage image = DecodeImage(bitmap);
    ASSERT_EQ(image.width(), 800);
    ASSERT_EQ(image.height(), 800);
    int differences = 0;
    for (int y = 0; y < 800; ++y)
        for (int x = 0; x < 800; ++x)
            if (PixelOf(image, x, y) != expected[static_cast<std::size_t>(800 * y + x)] &&
                ++differences <= 5)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << PixelOf(image, x, y) << ", expected "
                              << expected[static_cast<std::size_t>(800 * y + x)];
    EXPECT_EQ(differences, 0);
}

}  // namespace kasumida::testing
