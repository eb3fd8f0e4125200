#include "core/read/land_use_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/draw/land_use_map.h"
#include "core/read/lus/lus_index.h"
#include "core/read/lus/lus_record.h"
#include "core/read/unified/record_shape.h"
#include "core/read/unified/unified_index.h"
#include "tests/core/read/trickle_source.h"
#include "tests/core/test_support.h"

namespace kasumida {

std::ostream& operator<<(std::ostream& out, const ByteRange& r) { return out << '[' << r.offset << ", +" << r.size << ')'; }

namespace {

using Cells = std::vector<std::uint8_t>;

using testing::TrickleSource;

// The two text layouts share how an index is collected and split; each is
// indexed and decoded by its own reader.
enum class Layout { Lus, UnifiedText };

struct AnyIndex : UnifiedIndex {
    Layout layout = Layout::Lus;
};

AnyIndex IndexAs(ByteSource& source, Layout layout, std::optional<std::uint64_t> splitNear = std::nullopt)
{
    AnyIndex index;
    if (layout == Layout::Lus)
        static_cast<LandUseIndex&>(index) = IndexLusData(source, splitNear);
    else
        static_cast<UnifiedIndex&>(index) = IndexUnifiedText(source, splitNear);
    index.layout = layout;
    return index;
}

void DecodeAs(ByteSource& source, const AnyIndex& index, int mesh, std::span<std::uint8_t, kMeshCells * kMeshCells> cells)
{
    if (index.layout == Layout::Lus)
        ReadLusMesh(source, index, mesh, cells);
    else
        ReadUnifiedMesh(source, index, mesh, cells);
}

AnyIndex Index(std::string_view bytes, Layout layout)
{
    const auto source = MemorySource(bytes);
    return IndexAs(*source, layout);
}

Cells Decode(std::string_view bytes, const AnyIndex& index, int mesh)
{
    Cells cells(kMeshCells * kMeshCells, 99);
    const auto source = MemorySource(bytes);
    DecodeAs(*source, index, mesh, std::span<std::uint8_t, kMeshCells * kMeshCells>(cells));
    return cells;
}

// Everything an index tells, compared field by field so that a failure says which.
::testing::AssertionResult SameIndex(const LandUseIndex& got, const LandUseIndex& expected)
{
    const auto differs = [](const char* what) { return ::testing::AssertionFailure() << what << " differ"; };
    if (got.meshes != expected.meshes)
        return differs("ranges");
    if (got.meshRecords != expected.meshRecords)
        return differs("records per mesh");
    if (got.records != expected.records)
        return differs("records");
    if (got.lines != expected.lines)
        return differs("lines");
    if (got.skipped != expected.skipped)
        return differs("skips");
    if (got.lineEnd != expected.lineEnd)
        return differs("line ends");
    return ::testing::AssertionSuccess();
}

// After decoding a full mesh with third-level mesh 1234 missing (and
// another twice), into cells that held 99: those 100 cells alone read 0.
void ExpectOnlyThirdLevelMesh1234Empty(const Cells& cells)
{
    EXPECT_EQ(std::count(cells.begin(), cells.end(), 99), 0);
    EXPECT_EQ(std::count(cells.begin(), cells.end(), 0), 100);
    // Second-level row 1, column 4; third-level row 3, column 4.
    for (int r = 0; r < 10; ++r)
        for (int c = 0; c < 10; ++c)
            EXPECT_EQ(cells[static_cast<std::size_t>((799 - (130 + r)) * kMeshCells + 440 + c)], 0);
}

// Index and decode with every line split across reads.
Cells DecodeTrickled(std::string_view bytes, Layout format, int mesh)
{
    TrickleSource source(bytes, /*knowsSize=*/false);
    const AnyIndex index = IndexAs(source, format);
    Cells cells(kMeshCells * kMeshCells, 99);
    DecodeAs(source, index, mesh, std::span<std::uint8_t, kMeshCells * kMeshCells>(cells));
    return cells;
}

std::uint8_t At(const Cells& cells, int rowFromNorth, int column)
{
    return cells[static_cast<std::size_t>(rowFromNorth * kMeshCells + column)];
}

// A .lus record: mesh code and 100 two-character fields taken in turn from fields.
std::string LusRecord(std::string_view meshCode, const std::vector<std::string>& fields)
{
    std::string line(meshCode);
    for (std::size_t k = 0; k < 100; ++k)
        line += fields[k % fields.size()];
    return line + "  ";
}

std::vector<ByteRange> Ranges(const LandUseIndex& index, int mesh)
{
    const auto found = index.meshes.find(mesh);
    return found == index.meshes.end() ? std::vector<ByteRange>{} : found->second;
}


TEST(LusIndex, JoinsConsecutiveRecordsOfOneMeshIntoOneRange)
{
    const std::string a = LusRecord("53394501", {"01"}) + "\r\n";  // 212 bytes each
    const std::string b = LusRecord("53404501", {"15"}) + "\r\n";
    const std::string data = a + a + b + a + "\r\n" + a + a.substr(0, 210);  // the last line unterminated
    const AnyIndex index = Index(data, Layout::Lus);

    EXPECT_EQ(index.records, 6u);
    EXPECT_EQ(index.skipped, (std::map<std::string, std::uint64_t>{{"empty line", 1}}));
    EXPECT_EQ(index.lineEnd, LineEnd::CarriageReturn);
    EXPECT_EQ(Ranges(index, 5339), (std::vector<ByteRange>{{0, 424}, {636, 212}, {850, 422}}));
    EXPECT_EQ(Ranges(index, 5340), (std::vector<ByteRange>{{424, 212}}));
    EXPECT_EQ(index.meshes.size(), 2u);
    EXPECT_EQ(index.meshRecords, (std::map<int, std::uint64_t>{{5339, 5}, {5340, 1}}));
}

TEST(LusIndex, SkipsRecordsThatCannotBePlacedByReason)
{
    const struct {
        std::string meshCode;
        const char* reason;  // nullptr: placed
    } cases[] = {
        {"53390000", nullptr},
        {"53397799", nullptr},
        {"", "empty line"},
        {"5a394501", "first-level mesh code not 4 digits"},
        {" 3394501", "first-level mesh code not 4 digits"},
        {"53398001", "second-level mesh digit not 0-7"},
        {"53390901", "second-level mesh digit not 0-7"},
        {"5339 501", "second-level mesh digit not 0-7"},
        {"533945x1", "third-level mesh digit not 0-9"},
        // The corners of the range of first-level meshes Japan has, and just past them.
        {"30220000", nullptr},
        {"68537799", nullptr},
        {"29220000", "first-level mesh outside Japan"},
        {"69530000", "first-level mesh outside Japan"},
        {"30210000", "first-level mesh outside Japan"},
        {"68540000", "first-level mesh outside Japan"},
        {"00997777", "first-level mesh outside Japan"},
        {"5339450", "third-level mesh digit not 0-9"},
        {"5339450.", "third-level mesh digit not 0-9"},
        // "ア" in Shift_JIS is one character, so the digits after it keep their places.
        {"\x83\x41" "3394501", "first-level mesh code not 4 digits"},
        {"5339450\x83\x41", "third-level mesh digit not 0-9"},
    };
    for (const auto& c : cases) {
        const std::string line = c.meshCode.size() < 8 ? c.meshCode : LusRecord(c.meshCode, {"01"});
        const AnyIndex index = Index(line + "\r\n" + LusRecord("53390000", {"01"}) + "\r\n", Layout::Lus);
        if (c.reason) {
            EXPECT_EQ(index.records, 1u) << c.meshCode;
            EXPECT_EQ(index.skipped, (std::map<std::string, std::uint64_t>{{c.reason, 1}})) << c.meshCode;
        } else {
            EXPECT_EQ(index.records, 2u) << c.meshCode;
            EXPECT_TRUE(index.skipped.empty()) << c.meshCode;
        }
    }
}

class SameAsWindow : public ::testing::Test {
protected:
    SameAsWindow() { InitLandUseColors(colors_); }

    // Decodes the only first-level mesh of data and compares it, through the
    // colour table, with the window's picture of the same bytes.
    void Expect(std::string_view data, std::size_t expectedRecords)
    {
        const auto source = MemorySource(data);
        RenderLandUseMap(*source, surface_, colors_, [](std::string_view) { return JobControl::Continue; });
        const AnyIndex index = IndexAs(*source, Layout::Lus);
        ASSERT_EQ(index.meshes.size(), 1u);
        EXPECT_EQ(index.records, expectedRecords);
        const int mesh = index.meshes.begin()->first;
        for (const Cells& cells : {Decode(data, index, mesh), DecodeTrickled(data, Layout::Lus, mesh)}) {
            int wrong = 0;
            for (int y = 0; y < kMeshCells; ++y)
                for (int x = 0; x < kMeshCells; ++x) {
                    const std::uint8_t code = At(cells, y, x);
                    if ((code > 15 || colors_[code] != surface_.Pixel(x, y)) && ++wrong <= 5)
                        ADD_FAILURE() << "cell (" << x << ", " << y << ") has code " << int(code) << ", the window "
                                      << surface_.Pixel(x, y);
                }
            EXPECT_EQ(wrong, 0);
        }
    }

    LandUseColorTable colors_{};
    RasterSurface surface_{kMapSize, kMapSize, kBlack};
};

TEST_F(SameAsWindow, Sample)
{
    std::ifstream file(KASUMIDA_SAMPLE, std::ios::binary);
    const std::string data{std::istreambuf_iterator<char>(file), {}};
    ASSERT_FALSE(data.empty());
    Expect(data, 6400);
}

TEST_F(SameAsWindow, HandMadeRecords)
{
    // Fields by the leading-number rule, codes 8, 12 and 13, a later record
    // painting 0 over half of an earlier one, a short line, Shift_JIS in the
    // fields, a line longer than 210 characters, and blocks at the corners.
    const std::vector<std::string> mixed = {"07", " 7", "7 ", "15", "  ", "-1", "16", "99", ".5", ".6",
                                            "1A", "A1", "+8", "\t9", "5.", "-0", "12", "13", "08", "1_"};
    const std::vector<std::string> lines = {
        LusRecord("53394501", mixed),
        LusRecord("53394501", {"15", "00"}),
        LusRecord("53390000", {"03"}),
        "53397799" "0102",
        "53394502" "\x83\x41" + LusRecord("", {"04"}),
        LusRecord("53390001", mixed) + "0505050505",
        LusRecord("53397000", {"14"}),
    };
    for (const char* lineEnd : {"\r\n", "\r", "\n"}) {
        SCOPED_TRACE(lineEnd[0] == '\n' ? "LF" : lineEnd[1] ? "CR LF" : "CR");
        std::string data;
        for (const std::string& line : lines)
            data += line + lineEnd;
        Expect(data, 7);
    }

    // Where lines end in CR LF, a line feed inside a line is a blank to the
    // leading-number rule.
    Expect(LusRecord("53394501", {"1\n", "\n2", "0\n"}) + "\r\n" + LusRecord("53394511", {"\n\n"}), 2);
}

TEST(LusIndex, EndMarkAndLineFeeds)
{
    const std::string a = LusRecord("53390000", {"01"});
    const std::string b = LusRecord("53390001", {"02"});
    const struct {
        const char* name;
        std::string data;
        std::uint64_t records;
        std::vector<ByteRange> ranges;
        LineEnd lineEnd;
    } cases[] = {
        {"mark at the start", "\x1A" + a + "\r\n", 0, {}, LineEnd::CarriageReturn},
        {"mark after the records", a + "\r\n" + b + "\r\n\x1A" + a + "\r\n", 2, {{0, 424}}, LineEnd::CarriageReturn},
        {"mark after a bare CR", a + "\r\x1A", 1, {{0, 211}}, LineEnd::CarriageReturn},
        {"mark inside a line is a character", a + "\x1A\r\n" + b, 2, {{0, 423}}, LineEnd::CarriageReturn},
        {"line feeds alone", a + "\n" + b + "\n", 2, {{0, 422}}, LineEnd::LineFeed},
        {"line feeds alone, the last unterminated", a + "\n" + b, 2, {{0, 421}}, LineEnd::LineFeed},
        {"line feeds alone, then the mark", a + "\n" + b + "\n\x1A\n" + a, 2, {{0, 422}}, LineEnd::LineFeed},
        {"one CR among line feeds: read as always", a + "\n" + b + "\r\n" + a + "\n", 2, {{0, 634}},
         LineEnd::CarriageReturn},
    };
    for (const auto& c : cases) {
        const AnyIndex index = Index(c.data, Layout::Lus);
        EXPECT_EQ(index.records, c.records) << c.name;
        EXPECT_EQ(Ranges(index, 5339), c.ranges) << c.name;
        EXPECT_EQ(index.lineEnd, c.lineEnd) << c.name;
    }
}

// Memory handed out in reads of one size, so that lines run across reads
// at places that move from line to line.
class ChunkSource final : public ByteSource {
public:
    ChunkSource(std::string_view bytes, std::size_t chunk) : bytes_(bytes), chunk_(chunk) {}
    std::size_t Read(std::span<char> buffer) override
    {
        const std::size_t count = std::min({buffer.size(), chunk_, bytes_.size() - position_});
        std::memcpy(buffer.data(), bytes_.data() + position_, count);
        position_ += count;
        return count;
    }
    void Seek(std::uint64_t offset) override { position_ = std::min<std::size_t>(offset, bytes_.size()); }
    std::optional<std::uint64_t> Size() const override { return bytes_.size(); }

private:
    std::string_view bytes_;
    std::size_t chunk_;
    std::size_t position_ = 0;
};

struct RestoreReaderVectorKind {
    std::optional<VectorKind> kind = ReaderVectorKind();
    ~RestoreReaderVectorKind() { ChooseReaderVectorKind(kind); }
};

// Lines of the usual shape are read in runs straight from the read buffer,
// checked with the widest vectors at hand or sixteen bytes at a time; each
// way must place, skip and decode as reading every line alone does,
// whatever breaks the pattern and wherever the reads end.
TEST(LusIndex, RunsOfUsualLinesReadAsLineByLine)
{
    RestoreReaderVectorKind restore;
    const struct {
        const char* name;
        std::string lineEnd;
        bool endMark;
    } files[] = {{"CR LF", "\r\n", false}, {"LF", "\n", false}, {"CR LF, then the end mark", "\r\n", true}};
    for (const auto& file : files) {
        const bool lineFeeds = file.lineEnd == "\n";
        std::string data;
        for (int k = 0; k < 400; ++k) {
            const int third = k * 37 % 6400;
            const std::string firstLevel = k % 41 == 9 ? "1234" : k % 3 ? "5339" : "6441";
            const std::string code = firstLevel + std::to_string(third / 800) + std::to_string(third / 100 % 8) +
                                     std::to_string(third / 10 % 10) + std::to_string(third % 10);
            std::vector<std::string> fields;
            for (int c = 0; c < 100; ++c) {
                const int value = (c * 7 + k) % 20;  // 16-19 are no code
                fields.push_back(std::string(1, static_cast<char>('0' + value / 10)) + static_cast<char>('0' + value % 10));
            }
            std::string line = LusRecord(code, fields);
            // Now and then a line that breaks the pattern in one place: a
            // line end or a bare line feed in it, a Shift_JIS character that
            // moves the characters after it, a lead byte alone, no digit, a
            // second-level digit 8.
            const std::size_t broken = static_cast<std::size_t>(k * 53 % 212);
            if (k % 7 == 3 && broken + 1 < line.size())
                line.replace(broken, k % 8 == 7 ? 2 : 1, k % 8 == 7 ? "\x83\x41" : std::string(1, "\r\n\x82 x8\x1A"[k % 8]));
            if (k % 13 == 6)
                line.replace(static_cast<std::size_t>(k % 10), 2, "\x83\x41");
            if (k % 29 == 5)
                line = line.substr(0, static_cast<std::size_t>(150 + k % 70));  // some just shorter than the fields
            if (k % 23 == 4)
                line += "xyz";
            if (k == 250 && file.endMark)
                line = "\x1A" + line;
            std::string end = k % 31 == 7 ? "\r" : file.lineEnd;  // a CR without its LF
            if (lineFeeds) {
                std::replace(line.begin(), line.end(), '\r', '7');
                end = "\n";
            }
            data += line + end;
        }
        ChooseReaderVectorKind(std::nullopt);
        const AnyIndex expected = Index(data, Layout::Lus);
        ASSERT_GT(expected.records, 150u) << file.name;
        ASSERT_GE(expected.skipped.size(), 3u) << file.name;
        ASSERT_EQ(expected.lineEnd == LineEnd::LineFeed, lineFeeds) << file.name;
        std::map<int, Cells> expectedCells;
        for (const auto& [mesh, ranges] : expected.meshes)
            expectedCells[mesh] = Decode(data, expected, mesh);
        ASSERT_EQ(expectedCells.size(), 2u) << file.name;
        // The file changed since it was indexed: records of another mesh
        // where the index has this one's.
        std::string changed = data;
        for (std::size_t at = changed.find("5339"); at != std::string::npos; at = changed.find("5339", at + 2000))
            changed.replace(at, 4, "6441");
        const Cells expectedChanged = Decode(changed, expected, 5339);
        ASSERT_NE(expectedChanged, expectedCells[5339]);
        for (const auto kind : {VectorKind::Plain, VectorKind::Avx2,
                                VectorKind::Avx512}) {
            if (!RunsVectorKind(kind))
                continue;
            ChooseReaderVectorKind(kind);
            for (const std::size_t chunk : {data.size(), std::size_t{4099}, std::size_t{1000}, std::size_t{213}}) {
                SCOPED_TRACE(std::string(file.name) + ", kind " + std::to_string(static_cast<int>(kind)) +
                             ", reads of " + std::to_string(chunk));
                ChunkSource source(data, chunk);
                const AnyIndex index = IndexAs(source, Layout::Lus);
                EXPECT_EQ(index.meshes, expected.meshes);
                EXPECT_EQ(index.meshRecords, expected.meshRecords);
                EXPECT_EQ(index.records, expected.records);
                EXPECT_EQ(index.skipped, expected.skipped);
                EXPECT_EQ(index.lineEnd, expected.lineEnd);
                for (const auto& [mesh, cells] : expectedCells) {
                    Cells decoded(kMeshCells * kMeshCells, 99);
                    DecodeAs(source, index, mesh, std::span<std::uint8_t, kMeshCells * kMeshCells>(decoded));
                    EXPECT_EQ(decoded, cells) << mesh;
                }
                ChunkSource changedSource(changed, chunk);
                Cells decoded(kMeshCells * kMeshCells, 99);
                DecodeAs(changedSource, index, 5339, std::span<std::uint8_t, kMeshCells * kMeshCells>(decoded));
                EXPECT_EQ(decoded, expectedChanged);
            }
        }
    }
}

// A large file is scanned in two parts side by side; wherever the split
// falls, the index is the one a single pass gives: across a CR LF or a CR
// alone, after a lead byte, before or after the end-of-file mark.
TEST(LusIndex, TwoPartsGiveTheIndexOfOnePass)
{
    const std::string a = LusRecord("53394501", {"01"});
    const std::string b = LusRecord("53404501", {"02"});
    const std::string files[] = {
        a + "\r\n" + a + "\r\n" + b + "\r\n\n" + a + "\r" + a + "\x82\r\n" + "5340x501\r\n\r\n" + b + "\r\n" + a,
        a + "\r\n" + b + "\r\n" + "\x1A" + a + "\r\n" + a + "\r\n",
        a + "\n" + b + "\n" + a + "\n",  // line feeds alone: one pass, as there is no CR to split after
    };
    for (const std::string& data : files) {
        const AnyIndex whole = Index(data, Layout::Lus);
        ASSERT_GE(whole.records, 2u);
        for (std::uint64_t near = 0; near < data.size(); ++near) {
            const auto source = MemorySource(data);
            ASSERT_TRUE(SameIndex(IndexAs(*source, Layout::Lus, near), whole)) << "split near " << near;
        }
    }
}

// A mesh with as many records as third-level meshes is not cleared before
// its records are drawn: what a duplicate leaves out must still read 0,
// whether its lines are read in runs or one by one.
TEST(LusIndex, FullMeshWithADuplicateLeavesTheMissingBlockEmpty)
{
    RestoreReaderVectorKind restore;
    std::string data;
    for (int third = 0; third < 6400; ++third) {
        const int shown = third == 1234 ? 4321 : third;  // 1234 missing, 4321 twice
        const std::string code = "5339" + std::to_string(shown / 800) + std::to_string(shown / 100 % 8) +
                                 std::to_string(shown / 10 % 10) + std::to_string(shown % 10);
        const int value = third % 15 + 1;
        // Every 100th line with a field the vectors leave to the table.
        data += LusRecord(code, {third % 100 == 7 ? " " + std::to_string(value % 10) : (value < 10 ? "0" : "") +
                                                                                         std::to_string(value)}) + "\r\n";
    }
    for (const auto kind : {std::optional<VectorKind>(), ReaderVectorKind()}) {
        ChooseReaderVectorKind(kind);
        const AnyIndex index = Index(data, Layout::Lus);
        ASSERT_EQ(index.meshRecords.at(5339), 6400u);
        const Cells cells = Decode(data, index, 5339);  // into cells that held 99
        ExpectOnlyThirdLevelMesh1234Empty(cells);
        EXPECT_EQ(At(cells, 799, 0), 1);  // third-level mesh 0
        EXPECT_EQ(At(cells, 799, 170), 107 % 15 + 1);  // third-level mesh 107, its field " 3" read by the table
        // Third-level mesh 4321 (5, 3, 2, 1) comes twice; its own record, the later, wins.
        EXPECT_EQ(At(cells, 799 - 520, 310), 4321 % 15 + 1);
    }
}

std::string Pad(std::string_view text, std::size_t width) { return std::string(text) + std::string(width - text.size(), ' '); }

// A header record: layer code, maker, data code, kind, year, characters per
// line, total lines.
std::string UnifiedHeader(std::string_view lineLength, std::string_view kind = " 4", std::string_view year = "1976",
                          std::string_view layer = "H  ")
{
    return std::string(layer) + Pad("GSI", 10) + Pad("L03-51M", 10) + std::string(kind) + std::string(year) +
           std::string(lineLength) + "    6401";
}

// A mesh record of lineLength characters: layer code, mesh size, mesh code,
// fields of other surveys as zeros, then the 100 cells.
std::string UnifiedRecord(std::string_view meshCode, std::string_view cells, std::size_t lineLength = 237)
{
    std::string line = "M   3" + std::string(meshCode);
    return line + std::string(lineLength - line.size() - cells.size(), '0') + std::string(cells);
}

constexpr char kCellCharacters[] = "0123456789ABCDEFG";

TEST(UnifiedTextHeader, ClaimsOnlyMeshHeadersWhoseLineLengthHolds)
{
    const std::string record = UnifiedRecord("53394501", std::string(100, '1'));
    const std::string record2006 = UnifiedRecord("53394501", std::string(100, '1'), 120);
    const struct {
        const char* name;
        std::string head;
        int lineLength;  // 0: not claimed
    } cases[] = {
        {"1976 data", UnifiedHeader("0237") + "\r\n" + record + "\r\n", 237},
        {"2006 data, LF", UnifiedHeader(" 120", " 4", "2006") + "\n" + record2006 + "\n", 120},
        {"header padded to the line length", Pad(UnifiedHeader("0237"), 237) + "\r\n" + record + "\r\n", 237},
        {"header alone", UnifiedHeader("0237") + "\r\n", 237},
        {"second line cut off by the end of the head", UnifiedHeader("0237") + "\r\n" + record.substr(0, 100), 237},
        {"kind left-aligned", UnifiedHeader("0237", "4 ") + "\n" + record + "\n", 237},
        {"second line too short", UnifiedHeader("0237") + "\r\n" + record.substr(1) + "\r\n", 0},
        {"second line too long", UnifiedHeader("0237") + "\r\n" + record + " \r\n", 0},
        {"second line cut off, already too long", UnifiedHeader("0237") + "\n" + record + "12", 0},
        {"kind 5", UnifiedHeader("0237", " 5") + "\r\n" + record + "\r\n", 0},
        {"year not a number", UnifiedHeader("0237", " 4", "19x6") + "\r\n" + record + "\r\n", 0},
        {"line length not a number", UnifiedHeader("02x7") + "\r\n", 0},
        {"line length below 113", UnifiedHeader("0112") + "\r\n", 0},
        {"layer code not H", UnifiedHeader("0237", " 4", "1976", "M  ") + "\r\n", 0},
        {"layer code H with more", UnifiedHeader("0237", " 4", "1976", "HH ") + "\r\n", 0},
        {"header shorter than its fields", UnifiedHeader("0237").substr(0, 32) + "\r\n", 0},
        {".lus data", LusRecord("53394501", {"01"}) + "\r\n", 0},
        {"empty", "", 0},
    };
    for (const auto& c : cases) {
        const auto header = ReadUnifiedTextHeader(c.head);
        EXPECT_EQ(header ? header->lineLength : 0, c.lineLength) << c.name;
    }

    const auto header = ReadUnifiedTextHeader(UnifiedHeader(" 120", " 4", "2006") + "\n");
    ASSERT_TRUE(header);
    EXPECT_EQ(header->maker, "GSI");
    EXPECT_EQ(header->dataCode, "L03-51M");
    EXPECT_EQ(header->year, 2006);
    EXPECT_EQ(header->totalLines, 6401);
    EXPECT_FALSE(LooksLikeLusData(UnifiedHeader("0237")));
    EXPECT_TRUE(LooksLikeLusData(LusRecord("53394501", {"01"})));
}

TEST(UnifiedIndex, CellsLandWhereTheWindowPaintsTheSameLusRecord)
{
    // Cell k carries code k % 15 + 1 in both layouts, so every position can
    // be told apart from its neighbours.
    std::string unifiedCells;
    std::vector<std::string> lusFields;
    for (int k = 0; k < 100; ++k) {
        unifiedCells += kCellCharacters[k % 15 + 1];
        lusFields.push_back((k % 15 + 1 < 10 ? "0" : "") + std::to_string(k % 15 + 1));
    }
    const std::string unified = UnifiedHeader("0237") + "\r\n" + UnifiedRecord("53394501", unifiedCells) + "\r\n";
    const std::string lus = LusRecord("53394501", lusFields) + "\r\n";
    const AnyIndex index = Index(unified, Layout::UnifiedText);
    EXPECT_EQ(index.records, 1u);
    const Cells cells = Decode(unified, index, 5339);
    EXPECT_EQ(cells, Decode(lus, Index(lus, Layout::Lus), 5339));
    EXPECT_EQ(At(cells, 399, 510), 1);   // cell 00: the south-west corner of the block
    EXPECT_EQ(At(cells, 390, 519), 10);  // cell 99: the north-east corner
    EXPECT_EQ(std::count(cells.begin(), cells.end(), 0), 800 * 800 - 100);

    // Every cell character, 0 and the golf course (G = 16) included.
    std::string allCodes;
    for (int k = 0; k < 100; ++k)
        allCodes += kCellCharacters[k % 17];
    const std::string both = unified + UnifiedRecord("53397799", allCodes);
    const Cells all = Decode(both, Index(both, Layout::UnifiedText), 5339);
    for (int k = 0; k < 100; ++k)
        EXPECT_EQ(At(all, 799 - (790 + k / 10), 790 + k % 10), k % 17) << k;
}

TEST(UnifiedIndex, SkipsRecordsByReasonAndJoinsRuns)
{
    const std::string cells(100, '5');
    const std::string good = UnifiedRecord("53394501", cells);
    const struct {
        std::string record;
        const char* reason;
    } cases[] = {
        {UnifiedRecord("53394501", cells).substr(1), "line length differs from the header"},
        {UnifiedRecord("53394501", cells) + "0", "line length differs from the header"},
        {"", "line length differs from the header"},
        {"X" + good.substr(1), "layer code not M"},
        {"M  " + std::string("4") + good.substr(4), "mesh size not 3"},
        {UnifiedRecord("5339450x", cells), "mesh code not 8 digits"},
        {UnifiedRecord(" 3394501", cells), "mesh code not 8 digits"},
        {UnifiedRecord("53398001", cells), "second-level mesh digit not 0-7"},
        {UnifiedRecord("53390801", cells), "second-level mesh digit not 0-7"},
        {UnifiedRecord("00997777", cells), "first-level mesh outside Japan"},
        {UnifiedRecord("29224501", cells), "first-level mesh outside Japan"},
        {UnifiedRecord("69224501", cells), "first-level mesh outside Japan"},
        {UnifiedRecord("53214501", cells), "first-level mesh outside Japan"},
        {UnifiedRecord("53544501", cells), "first-level mesh outside Japan"},
        {UnifiedRecord("53394501", std::string(99, '1') + "H"), "cell not 0-9 or A-G"},
        {UnifiedRecord("53394501", " " + std::string(99, '1')), "cell not 0-9 or A-G"},
        {UnifiedRecord("53394501", "a" + std::string(99, '1')), "cell not 0-9 or A-G"},
        {UnifiedRecord("53394501", std::string(50, '1') + "\r" + std::string(49, '1')), "cell not 0-9 or A-G"},
    };
    for (const auto& c : cases) {
        const std::string data = UnifiedHeader("0237") + "\r\n" + good + "\r\n" + c.record + "\r\n" + good + "\r\n";
        const AnyIndex index = Index(data, Layout::UnifiedText);
        EXPECT_EQ(index.records, 2u) << c.reason;
        EXPECT_EQ(index.lines, 4u) << c.reason;  // skipped or not, every line counts
        EXPECT_EQ(index.skipped, (std::map<std::string, std::uint64_t>{{c.reason, 1}})) << c.reason;
        // The skipped record splits the run in two.
        EXPECT_EQ(Ranges(index, 5339).size(), 2u) << c.reason;
    }

    // Every byte value as a cell, at places that move through the eight-byte
    // words the check reads.
    std::string everyByteData = UnifiedHeader("0237") + "\n";
    std::uint64_t bad = 0;
    for (int b = 0; b < 256; ++b) {
        if (b == '\n')
            continue;
        std::string cellText(100, '7');
        cellText[static_cast<std::size_t>(b * 37 % 100)] = static_cast<char>(b);
        everyByteData += UnifiedRecord("53394501", cellText) + "\n";
        bad += std::string_view(kCellCharacters).find(static_cast<char>(b)) == std::string_view::npos;
    }
    const AnyIndex everyByte = Index(everyByteData, Layout::UnifiedText);
    EXPECT_EQ(everyByte.records, 255 - bad);
    EXPECT_EQ(everyByte.skipped, (std::map<std::string, std::uint64_t>{{"cell not 0-9 or A-G", bad}}));

    const std::string header = UnifiedHeader("0237") + "\r\n";
    const std::string other = UnifiedRecord("53404501", cells);
    const std::string data = header + good + "\r\n" + good + "\r\n" + other + "\r\n" + good;
    const AnyIndex index = Index(data, Layout::UnifiedText);
    EXPECT_EQ(index.records, 4u);
    EXPECT_TRUE(index.skipped.empty());
    EXPECT_EQ(Ranges(index, 5339), (std::vector<ByteRange>{{header.size(), 2 * 239}, {header.size() + 3 * 239, 237}}));
    EXPECT_EQ(Ranges(index, 5340), (std::vector<ByteRange>{{header.size() + 2 * 239, 239}}));
}

TEST(UnifiedIndex, LineEndsAndSplitReadsDecodeAlike)
{
    std::string cells;
    for (int k = 0; k < 100; ++k)
        cells += kCellCharacters[(k * 7) % 17];
    const std::vector<std::string> lines = {UnifiedHeader("0237"), UnifiedRecord("53394501", cells),
                                            UnifiedRecord("53390000", cells), UnifiedRecord("53394501", std::string(100, 'G')),
                                            UnifiedRecord("53397777", cells)};
    Cells expected;
    // Old conversions end lines with a carriage return alone.
    for (const std::string lineEnd : {"\r\n", "\n", "\r"}) {
        for (const bool terminated : {true, false}) {
            SCOPED_TRACE((lineEnd == "\r" ? "CR" : lineEnd == "\n" ? "LF" : "CR LF") + std::string(terminated ? "" : ", unterminated"));
            std::string data;
            for (const std::string& line : lines)
                data += line + lineEnd;
            if (!terminated)
                data.resize(data.size() - lineEnd.size());
            const AnyIndex index = Index(data, Layout::UnifiedText);
            EXPECT_EQ(index.records, 4u);
            EXPECT_EQ(index.lines, 5u);
            EXPECT_TRUE(index.skipped.empty());
            EXPECT_EQ(index.lineEnd, lineEnd == "\r" ? LineEnd::CarriageReturn : LineEnd::LineFeed);
            const Cells cells5339 = Decode(data, index, 5339);
            if (expected.empty())
                expected = cells5339;
            EXPECT_EQ(cells5339, expected);
            EXPECT_EQ(DecodeTrickled(data, Layout::UnifiedText, 5339), expected);
        }
    }
    EXPECT_EQ(At(expected, 399, 510), 16);   // the later record wins
    EXPECT_EQ(At(expected, 799, 0), 0);
    EXPECT_EQ(At(expected, 798, 0), 2);  // cell 10: (10 x 7) % 17
    EXPECT_EQ(At(expected, 799, 1), 7);  // cell 01
}

// Records of the usual shape are checked where they lie, one line length
// after the other; every line that breaks the pattern must come out as the
// plain reading of lines gives it.
TEST(UnifiedIndex, LinesThatBreakTheStride)
{
    const std::string cells(100, '5');
    const std::string good = UnifiedRecord("53394501", cells);
    const std::string header = UnifiedHeader("0237");
    const struct {
        const char* name;
        std::string lineEnd;  // of the header, which decides the file's
        std::string middle;   // between two good records, line ends included
        std::uint64_t records;
        std::uint64_t lines;
        std::map<std::string, std::uint64_t> skipped;
    } cases[] = {
        {"a bare LF record among CR LF ones", "\r\n", good + "\n", 3, 4, {}},
        {"a CR LF record among bare LF ones", "\n", good + "\r\n", 3, 4, {}},
        {"a CR before the line feed of a bare CR file is a character", "\r", good + "\n\r", 2, 4,
         {{"line length differs from the header", 1}}},
        {"a line feed in the area fields ends the line", "\r\n", good.substr(0, 50) + "\n" + good.substr(50) + "\r\n", 2,
         5, {{"line length differs from the header", 2}}},
        {"a carriage return in the area fields is a character", "\r\n", good.substr(0, 50) + "\r" + good.substr(51) + "\r\n",
         3, 4, {}},
        {"a CR in the area fields of a bare CR file ends the line", "\r", good.substr(0, 50) + "\r" + good.substr(51) + "\r",
         2, 5, {{"line length differs from the header", 2}}},
        {"a line feed in the cells", "\n", good.substr(0, 200) + "\n" + good.substr(201) + "\n", 2, 5,
         {{"line length differs from the header", 2}}},
        {"one character short, then one long", "\r\n", good.substr(1) + "\r\n" + good + "0\r\n", 2, 5,
         {{"line length differs from the header", 2}}},
        {"an empty line", "\r\n", "\r\n", 2, 4, {{"line length differs from the header", 1}}},
        {"a CR alone in a CR LF file joins two records", "\r\n", good + "\r" + good + "\r\n", 2, 4,
         {{"line length differs from the header", 1}}},
    };
    for (const auto& c : cases) {
        const std::string data = header + c.lineEnd + good + c.lineEnd + c.middle + good + c.lineEnd;
        const AnyIndex index = Index(data, Layout::UnifiedText);
        EXPECT_EQ(index.records, c.records) << c.name;
        EXPECT_EQ(index.lines, c.lines) << c.name;
        EXPECT_EQ(index.skipped, c.skipped) << c.name;
        // The first record's range starts after the header; the last runs to the end.
        EXPECT_EQ(Ranges(index, 5339).front().offset, header.size() + c.lineEnd.size()) << c.name;
        EXPECT_EQ(Ranges(index, 5339).back().offset + Ranges(index, 5339).back().size, data.size()) << c.name;
        Cells expected(kMeshCells * kMeshCells, 0);
        for (int k = 0; k < 100; ++k)
            expected[static_cast<std::size_t>((799 - 400 - k / 10) * kMeshCells + 510 + k % 10)] = 5;
        EXPECT_EQ(Decode(data, index, 5339), expected) << c.name;
        EXPECT_EQ(DecodeTrickled(data, Layout::UnifiedText, 5339), expected) << c.name;
    }
}

// Records are checked whole with the widest vectors the processor has, or
// sixteen bytes at a time; each way must place, skip and decode alike,
// whichever line end the file has and wherever a line breaks the pattern.
TEST(UnifiedIndex, EveryRecordCheckGivesTheSameIndexAndCells)
{
    struct Restore {
        std::optional<VectorKind> kind = ReaderVectorKind();
        ~Restore() { ChooseReaderVectorKind(kind); }
    } restore;
    for (const std::string lineEnd : {"\r\n", "\n", "\r"}) {
        std::string data = UnifiedHeader("0237") + lineEnd;
        for (int k = 0; k < 300; ++k) {
            const int third = k * 37 % 6400;
            const std::string code = std::to_string(k % 3 ? 5339 : 6441) + std::to_string(third / 800) +
                                     std::to_string(third / 100 % 8) + std::to_string(third / 10 % 10) +
                                     std::to_string(third % 10);
            std::string cells;
            for (int c = 0; c < 100; ++c)
                cells += kCellCharacters[(c * 5 + k) % 17];
            std::string line = UnifiedRecord(code, cells);
            // Now and then a line that breaks the pattern in one place.
            const std::size_t broken = static_cast<std::size_t>(k * 53 % 240);
            if (k % 7 == 3 && broken < line.size())
                line[broken] = "\r\n8Hx M3"[k % 9];
            if (k % 29 == 5)
                line = line.substr(1);
            data += line + (k % 31 == 7 ? std::string("\r\n") : lineEnd);
        }
        ChooseReaderVectorKind(std::nullopt);
        const AnyIndex expected = Index(data, Layout::UnifiedText);
        ASSERT_GT(expected.records, 200u);
        ASSERT_FALSE(expected.skipped.empty());
        const Cells expected5339 = Decode(data, expected, 5339);
        const Cells expected6441 = Decode(data, expected, 6441);
        for (const auto kind : {VectorKind::Plain, VectorKind::Avx2,
                                VectorKind::Avx512}) {
            if (!RunsVectorKind(kind))
                continue;
            SCOPED_TRACE("kind " + std::to_string(static_cast<int>(kind)) + ", line end " + std::to_string(lineEnd.size()));
            ChooseReaderVectorKind(kind);
            const AnyIndex index = Index(data, Layout::UnifiedText);
            EXPECT_EQ(index.meshes, expected.meshes);
            EXPECT_EQ(index.meshRecords, expected.meshRecords);
            EXPECT_EQ(index.skipped, expected.skipped);
            EXPECT_EQ(index.lines, expected.lines);
            EXPECT_EQ(Decode(data, index, 5339), expected5339);
            EXPECT_EQ(Decode(data, index, 6441), expected6441);
        }
    }
}

// A file changed after it was indexed: records that now name another mesh,
// or a second-level digit past 7, in the ranges of mesh 5339 are not drawn
// (nor anywhere outside the grid); the rest are, as an index of the changed
// file places them. Each way of checking records, and each line end.
TEST(UnifiedIndex, RecordsChangedSinceIndexingStayOutOfTheMesh)
{
    struct Restore {
        std::optional<VectorKind> kind = ReaderVectorKind();
        ~Restore() { ChooseReaderVectorKind(kind); }
    } restore;
    for (const std::string lineEnd : {"\r\n", "\n", "\r"}) {
        std::string before = UnifiedHeader("0237") + lineEnd;
        std::string after = before;
        for (int k = 0; k < 120; ++k) {
            const int third = k * 53 % 6400;
            const std::string rest = std::to_string(third / 100 % 8) + std::to_string(third / 10 % 10) +
                                     std::to_string(third % 10);
            const std::string cells(100, kCellCharacters[k % 17]);
            before += UnifiedRecord("5339" + std::to_string(third / 800) + rest, cells) + lineEnd;
            const std::string changed = k % 3 == 0   ? "6441" + std::to_string(third / 800) + rest
                                        : k % 3 == 1 ? "53398" + rest.substr(1)
                                                     : "5339" + std::to_string(third / 800) + rest;
            after += UnifiedRecord(changed, cells) + lineEnd;
        }
        ASSERT_EQ(before.size(), after.size());
        const AnyIndex stale = Index(before, Layout::UnifiedText);
        ASSERT_EQ(stale.meshRecords.at(5339), 120u);
        const Cells expected = Decode(after, Index(after, Layout::UnifiedText), 5339);
        ASSERT_EQ(std::count(expected.begin(), expected.end(), 99), 0);
        for (const auto kind : {std::optional<VectorKind>(), std::optional(VectorKind::Plain),
                                std::optional(VectorKind::Avx2),
                                std::optional(VectorKind::Avx512)}) {
            if (kind && !RunsVectorKind(*kind))
                continue;
            ChooseReaderVectorKind(kind);
            EXPECT_EQ(Decode(after, stale, 5339), expected) << "line end " << lineEnd.size();
        }
    }
}

// A mesh with as many records as third-level meshes is not cleared before
// its records are drawn: what a duplicate leaves out must still read 0.
TEST(UnifiedIndex, FullMeshWithADuplicateLeavesTheMissingBlockEmpty)
{
    std::string data = UnifiedHeader("0237") + "\r\n";
    for (int third = 0; third < 6400; ++third) {
        const int shown = third == 1234 ? 4321 : third;  // 1234 missing, 4321 twice
        const std::string code = "5339" + std::to_string(shown / 800) + std::to_string(shown / 100 % 8) +
                                 std::to_string(shown / 10 % 10) + std::to_string(shown % 10);
        data += UnifiedRecord(code, std::string(100, kCellCharacters[third % 16 + 1])) + "\r\n";
    }
    const AnyIndex index = Index(data, Layout::UnifiedText);
    ASSERT_EQ(index.meshRecords.at(5339), 6400u);
    const Cells cells = Decode(data, index, 5339);  // into cells that held 99
    ExpectOnlyThirdLevelMesh1234Empty(cells);
    EXPECT_EQ(At(cells, 799, 0), 1);  // third-level mesh 0
    // Third-level mesh 4321 (5, 3, 2, 1) comes twice; its own record, the later, wins.
    EXPECT_EQ(At(cells, 799 - 520, 310), 4321 % 16 + 1);
}

// A large file is scanned in two parts side by side; wherever the split
// falls, the index is the one a single pass gives.
TEST(UnifiedIndex, TwoPartsGiveTheIndexOfOnePass)
{
    const std::string cells(100, '5');
    for (const std::string lineEnd : {"\r\n", "\n", "\r"}) {
        const std::string data = UnifiedHeader("0237") + lineEnd + UnifiedRecord("53394501", cells) + lineEnd +
                                 UnifiedRecord("53394502", cells) + lineEnd + UnifiedRecord("53404501", cells) + lineEnd +
                                 UnifiedRecord("5340450x", cells) + lineEnd + lineEnd + UnifiedRecord("53404502", cells) +
                                 lineEnd + UnifiedRecord("53394503", cells);
        const AnyIndex whole = Index(data, Layout::UnifiedText);
        ASSERT_EQ(whole.records, 5u);
        for (std::uint64_t near = 1; near < data.size(); ++near) {
            const auto source = MemorySource(data);
            ASSERT_TRUE(SameIndex(IndexAs(*source, Layout::UnifiedText, near), whole))
                << "split near " << near;
        }
    }
}

TEST(UnifiedIndex, MalformedHeaderIsAnError)
{
    const struct {
        std::string data;
        const char* cause;
    } cases[] = {
        {LusRecord("53394501", {"01"}) + "\r\n", "the first line is not a header record (layer code H)"},
        {UnifiedHeader("0237", " 5") + "\r\n", "the kind of data is not 4 (mesh)"},
        {UnifiedHeader("0100") + "\r\n", "the characters per line (100) are fewer than 113"},
        {"", "the header record is shorter than 33 characters"},
    };
    for (const auto& c : cases) {
        try {
            Index(c.data, Layout::UnifiedText);
            ADD_FAILURE() << c.cause;
        } catch (const Error& error) {
            EXPECT_EQ(std::string(error.what()), std::string("Not a land-use mesh file in the unified text format: ") + c.cause + ".");
        }
    }
}

}  // namespace
}  // namespace kasumida
