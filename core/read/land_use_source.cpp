#include "core/read/land_use_source.h"

#include <algorithm>

#include "core/error.h"
#include "core/read/byte_source.h"
#include "core/read/progress_source.h"
#include "core/read/shapefile/shapefile_names.h"
#include "core/read/zip/zip_archive.h"

namespace kasumida {

namespace {

// Enough for the header record and the line after it in either layout.
constexpr std::size_t kHeadSize = 4096;

std::vector<char> ReadHead(ByteSource& source) { return ReadFirstBytes(source, kHeadSize); }

std::string LowerAscii(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

// Whether name ends in extension (".lus"), in any case.
bool HasExtension(std::string_view name, std::string_view extension)
{
    return name.size() >= extension.size() && LowerAscii(name.substr(name.size() - extension.size())) == extension;
}

// A .shp file, or a .dbf with the subdivided mesh's fields.
bool IsShapefilePart(std::span<const char> head, std::string_view name)
{
    return (HasExtension(name, ".shp") && LooksLikeShapefile(head)) ||
           (HasExtension(name, ".dbf") && LooksLikeSubdividedMeshTable(head));
}

// The field names of a dBASE table's header: 32 bytes, then a 32-byte
// descriptor per field (its name in the first 11, NUL-padded) up to a 0x0D.
std::vector<std::string_view> DbfFieldNames(std::span<const char> head)
{
    std::vector<std::string_view> names;
    if (head.size() < 32)
        return names;
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(head[at]); };
    const std::size_t headerLength = byte(8) | static_cast<std::size_t>(byte(9)) << 8;
    for (std::size_t at = 32; at + 32 <= std::min(head.size(), headerLength) && head[at] != '\x0D'; at += 32) {
        const std::string_view field(head.data() + at, 11);
        names.push_back(field.substr(0, std::min(field.find('\0'), field.size())));
    }
    return names;
}

LandUseFile LusFile(std::string entry, std::string entryName)
{
    LandUseFile file;
    file.format = SourceFormat::Lus;
    file.entry = std::move(entry);
    file.entryName = std::move(entryName);
    file.survey = Survey::Lus;
    file.datum = Datum::Tokyo;
    return file;
}

// Bytes unpacked from an archive, owned for as long as they are read.
class UnpackedSource final : public ByteSource {
public:
    explicit UnpackedSource(std::vector<char> bytes) : bytes_(std::move(bytes)), source_(MemorySource(bytes_)) {}
    std::size_t Read(std::span<char> buffer) override { return source_->Read(buffer); }
    void Seek(std::uint64_t offset) override { source_->Seek(offset); }
    std::optional<std::uint64_t> Size() const override { return source_->Size(); }
    std::size_t ReadAt(std::uint64_t offset, std::span<char> buffer) override { return source_->ReadAt(offset, buffer); }
    bool ReadsAtOffsetsConcurrently() const override { return source_->ReadsAtOffsetsConcurrently(); }

private:
    std::vector<char> bytes_;
    std::unique_ptr<ByteSource> source_;
};

// Sorts the bytes of source into a verdict, filling in file for unified
// land-use text. A header that passes the first look passes the index's own
// reading of it too, so what the index throws is a failure to read.
SourceVerdict Inspect(ByteSource& source, LandUseFile& file, std::string& dataCode)
{
    source.Seek(0);
    if (!LooksLikeUnifiedLandUse(ReadHead(source)))
        return SourceVerdict::NotLandUse;
    LandUseIndex index = IndexLandUseData(source, DataFormat::UnifiedText);
    dataCode = index.header->dataCode;
    const std::optional<Survey> survey = SurveyOfDataCode(dataCode);
    if (!survey)
        return SourceVerdict::UnknownSurvey;
    if (index.meshRecords.empty())
        return SourceVerdict::NoMeshes;
    file.format = SourceFormat::UnifiedText;
    file.dataCode = dataCode;
    file.survey = *survey;
    file.meshRecords = std::move(index.meshRecords);
    return SourceVerdict::LandUse;
}

// Maps reading progress within one step onto its share of the whole.
class Steps {
public:
    explicit Steps(const ReadProgress& progress) : progress_(progress) {}

    // The next step covers percent [from, to) of the whole and reads total bytes.
    ProgressSource::Report Step(int from, int to, std::uint64_t total)
    {
        return [this, from, to, total](std::uint64_t done) {
            const std::uint64_t part = total == 0 ? 0 : std::min<std::uint64_t>(done, total) * 100 / total;
            return progress_(from + static_cast<int>(part) * (to - from) / 100);
        };
    }

private:
    const ReadProgress& progress_;
};

std::uint64_t RangeBytes(const LandUseIndex& index, int mesh)
{
    std::uint64_t total = 0;
    if (const auto found = index.meshes.find(mesh); found != index.meshes.end())
        for (const ByteRange& range : found->second)
            total += range.size;
    return total;
}

// Indexes and decodes the unified text in source; percent [from, 100) of the whole.
std::optional<MeshCells> ReadUnifiedMesh(ByteSource& source, int mesh, Steps& steps, int from)
{
    const std::uint64_t size = source.Size().value_or(0);
    const int decodeFrom = from + (100 - from) * 4 / 5;
    ProgressSource indexing(source, steps.Step(from, decodeFrom, size));
    indexing.Seek(0);
    if (!LooksLikeUnifiedLandUse(ReadHead(indexing)))
        throw Error("ファイルが国土数値情報の土地利用データではなくなっています。\rファイルを指定しなおしてください。");
    // A stop makes the rest of the file look missing, which the readers may
    // take for a fault: once stopped, their answer does not matter.
    LandUseIndex index;
    try {
        index = IndexLandUseData(indexing, DataFormat::UnifiedText);
    } catch (const Error&) {
        if (indexing.Stopped())
            return std::nullopt;
        throw;
    }
    if (indexing.Stopped())
        return std::nullopt;
    const std::optional<Survey> survey = SurveyOfDataCode(index.header->dataCode);
    if (!survey)
        throw Error("土地利用データのデータコード「" + index.header->dataCode +
                    "」の分類がわからないため、変換できません。");
    if (index.meshes.find(mesh) == index.meshes.end())
        throw Error("ファイルに 1 次メッシュ " + std::to_string(mesh) +
                    " のデータがなくなっています。\rファイルを指定しなおしてください。");
    MeshCells result;
    result.survey = *survey;
    result.codes.resize(static_cast<std::size_t>(kMeshCells) * kMeshCells);
    ProgressSource decoding(source, steps.Step(decodeFrom, 100, RangeBytes(index, mesh)));
    try {
        ReadFirstLevelMesh(decoding, index, mesh, std::span<std::uint8_t, kMeshCells * kMeshCells>(result.codes));
    } catch (const Error&) {
        if (decoding.Stopped())
            return std::nullopt;
        throw;
    }
    if (decoding.Stopped())
        return std::nullopt;
    return result;
}

// "L03-b-21" for the survey of 2021.
std::string SubdividedDataCode(int year)
{
    if (year == 0)
        return "L03-b";
    const int yy = year % 100;
    return std::string("L03-b-") + static_cast<char>('0' + yy / 10) + static_cast<char>('0' + yy % 10);
}

// Reads the shapefile the parts make up: its table is all there is to it.
SourceDescription DescribeSubdivided(const std::function<ShapefileParts()>& load, bool inArchive)
{
    SourceDescription description;
    std::shared_ptr<SubdividedMesh> mesh;
    std::string name;
    try {
        const ShapefileParts parts = load();
        name = parts.name + ".shp";
        mesh = std::make_shared<SubdividedMesh>(ReadSubdividedMesh(parts));
    } catch (const ZipError& failure) {
        description.verdict = failure.Problem() == ZipProblem::TooLarge      ? SourceVerdict::ZipTooLarge
                              : failure.Problem() == ZipProblem::Unsupported ? SourceVerdict::ZipUnsupported
                              : failure.Problem() == ZipProblem::Encrypted   ? SourceVerdict::ZipUnsupported
                                                                             : SourceVerdict::ZipDamaged;
        return description;
    } catch (const FileNotFound&) {
        throw;
    } catch (const Error& failure) {
        description.verdict = SourceVerdict::Unreadable;
        description.reason = failure.what();
        return description;
    }
    if (mesh->placed == 0) {
        description.verdict = SourceVerdict::NoMeshes;
        return description;
    }
    LandUseFile file;
    file.format = SourceFormat::SubdividedMesh;
    if (inArchive) {
        file.entry = name;
        file.entryName = name;
    }
    file.dataCode = SubdividedDataCode(mesh->year);
    file.survey = mesh->survey;
    file.datum = mesh->datum;
    file.meshRecords[mesh->firstLevelMesh] = mesh->placed;
    file.subdivided = std::move(mesh);
    description.verdict = SourceVerdict::LandUse;
    description.files.push_back(std::move(file));
    return description;
}

MeshCells SubdividedCells(const ShapefileParts& parts, int mesh)
{
    SubdividedMesh read = ReadSubdividedMesh(parts);
    if (read.firstLevelMesh != mesh || read.placed == 0)
        throw Error("ファイルに 1 次メッシュ " + std::to_string(mesh) +
                    " のデータがなくなっています。\rファイルを指定しなおしてください。");
    return MeshCells{read.survey, std::move(read.cells), std::move(read.warnings)};
}

SourceDescription DescribeArchive(ByteSource& archive, std::string_view name)
{
    SourceDescription inspection;
    std::vector<ZipEntry> entries;
    try {
        entries = ListZipEntries(archive);
    } catch (const ZipError&) {
        inspection.verdict = SourceVerdict::ZipDamaged;
        return inspection;
    }
    // A download of today holds its shapefile beside a GML file of the same
    // cells: the shapefile is read, and nothing else unpacked.
    if (HoldsShapefile(entries))
        return DescribeSubdivided([&] { return LoadShapefileParts(archive, name); }, true);
    // What to say when no file inside can be taken: a land-use file that
    // cannot be converted first, then a file that could not be unpacked.
    SourceVerdict refusal = SourceVerdict::ZipWithoutLandUse;
    bool unsupported = false, tooLarge = false, damaged = false;
    for (const ZipEntry& entry : entries) {
        if (entry.name.ends_with('/'))
            continue;
        // A .lus file is taken by its name, as the Open dialog takes one,
        // without reading it.
        if (HasLusName(entry.name)) {
            inspection.files.push_back(LusFile(entry.name, entry.displayName));
            continue;
        }
        if (entry.size == 0)
            continue;
        std::vector<char> bytes;
        try {
            bytes = ExtractZipEntry(archive, entry, kLargestZipEntry);
        } catch (const ZipError& failure) {
            switch (failure.Problem()) {
            case ZipProblem::Unsupported:
            case ZipProblem::Encrypted: unsupported = true; break;
            case ZipProblem::TooLarge: tooLarge = true; break;
            case ZipProblem::NotAZip:
            case ZipProblem::Malformed:
            case ZipProblem::Damaged: damaged = true; break;
            }
            continue;
        }
        const auto source = MemorySource(bytes);
        LandUseFile file;
        file.entry = entry.name;
        file.entryName = entry.displayName;
        file.datum = DatumOfName(entry.displayName);
        std::string dataCode;
        const SourceVerdict verdict = Inspect(*source, file, dataCode);
        if (verdict == SourceVerdict::LandUse) {
            inspection.files.push_back(std::move(file));
        } else if (verdict != SourceVerdict::NotLandUse && refusal == SourceVerdict::ZipWithoutLandUse) {
            refusal = verdict;
            inspection.dataCode = dataCode;
        }
    }
    if (!inspection.files.empty())
        inspection.verdict = SourceVerdict::LandUse;
    else if (refusal != SourceVerdict::ZipWithoutLandUse)
        inspection.verdict = refusal;
    else if (unsupported)
        inspection.verdict = SourceVerdict::ZipUnsupported;
    else if (tooLarge)
        inspection.verdict = SourceVerdict::ZipTooLarge;
    else if (damaged)
        inspection.verdict = SourceVerdict::ZipDamaged;
    else
        inspection.verdict = SourceVerdict::ZipWithoutLandUse;
    return inspection;
}

std::string ZipFailure(const ZipError& failure, const std::string& name)
{
    switch (failure.Problem()) {
    case ZipProblem::Unsupported:
    case ZipProblem::Encrypted:
        return "ZIPファイルの中の「" + name + "」は、暗号化されているか、対応していない方式で圧縮されているため、読み込めません。";
    case ZipProblem::TooLarge:
        return "ZIPファイルの中の「" + name + "」は、大きすぎるため読み込めません（1 GiB まで）。";
    case ZipProblem::NotAZip:
    case ZipProblem::Malformed:
    case ZipProblem::Damaged:
        break;
    }
    return "ZIPファイルが壊れているため、「" + name + "」を読み込めません。";
}

// The bytes of the land-use file stored as entry in the archive; percent [0, to).
std::optional<std::vector<char>> Unpack(ByteSource& file, const std::string& entry, Steps& steps, int to)
{
    ProgressSource archive(file, steps.Step(0, to, file.Size().value_or(0)));
    try {
        const std::vector<ZipEntry> entries = ListZipEntries(archive);
        const auto found =
            std::find_if(entries.begin(), entries.end(), [&](const ZipEntry& e) { return e.name == entry; });
        if (found == entries.end()) {
            if (archive.Stopped())
                return std::nullopt;
            throw Error("ZIPファイルの中に「" + ZipDisplayName(entry) +
                        "」がなくなっています。\rファイルを指定しなおしてください。");
        }
        std::vector<char> bytes = ExtractZipEntry(archive, *found, kLargestZipEntry);
        if (archive.Stopped())
            return std::nullopt;
        return bytes;
    } catch (const ZipError& failure) {
        // A stop makes the archive look cut short.
        if (archive.Stopped())
            return std::nullopt;
        throw Error(ZipFailure(failure, ZipDisplayName(entry)));
    }
}

}  // namespace

bool HasLusName(std::string_view name)
{
    return name.ends_with(".lus") || name.ends_with(".LUS");
}

bool LooksLikeUnifiedLandUse(std::span<const char> head)
{
    const std::optional<UnifiedTextHeader> header = ReadUnifiedTextHeader(head);
    return header && header->dataCode.starts_with("L03-");
}

std::optional<SourceKind> RecogniseSource(std::span<const char> head, std::string_view name)
{
    if (LooksLikeZip(head))
        return SourceKind::Zip;
    // A header record of the land-use data codes is claimed whether or not
    // the rest of it is sound, so that opening it says what is wrong with it.
    const std::string_view text(head.data(), head.size());
    if (LooksLikeUnifiedLandUse(head) || (text.starts_with("H  ") && text.size() > 17 && text.substr(13, 4) == "L03-"))
        return SourceKind::UnifiedText;
    if (HasExtension(name, ".lus") && LooksLikeLusData(head))
        return SourceKind::Lus;
    if (IsShapefilePart(head, name))
        return SourceKind::SubdividedMesh;
    return std::nullopt;
}

bool LooksLikeSubdividedMeshTable(std::span<const char> head)
{
    // dBASE III and later without or with a memo file.
    if (head.empty() || (head[0] != 0x03 && head[0] != static_cast<char>(0x83)))
        return false;
    const std::vector<std::string_view> names = DbfFieldNames(head);
    const auto has = [&](std::string_view utf8, std::string_view cp932) {
        return std::any_of(names.begin(), names.end(), [&](std::string_view stored) {
            return FieldNameIs(stored, utf8) || FieldNameIs(stored, cp932);
        });
    };
    for (const FieldConvention& convention : kFieldConventions)
        if (has(convention.mesh, convention.meshCp932) && has(convention.code, convention.codeCp932))
            return true;
    return false;
}

Datum DatumOfName(std::string_view name)
{
    const std::string lower = LowerAscii(name);
    if (lower.find("-jgd2011") != std::string::npos)
        return Datum::Jgd2011;
    if (lower.find("-jgd") != std::string::npos)
        return Datum::Jgd2000;
    return Datum::Tokyo;
}

SourceDescription DescribeSource(ByteSource& source, std::string_view name, std::string_view folderName,
                                 const OpenBeside& beside)
{
    if (HasLusName(name)) {
        SourceDescription description;
        description.verdict = SourceVerdict::LandUse;
        description.files.push_back(LusFile({}, {}));
        return description;
    }
    source.Seek(0);
    const std::vector<char> head = ReadHead(source);
    if (LooksLikeZip(head))
        return DescribeArchive(source, name);
    if (beside && IsShapefilePart(head, name))
        return DescribeSubdivided([&] { return LoadShapefileParts(name, folderName, beside); }, false);
    SourceDescription description;
    LandUseFile file;
    file.datum = DatumOfName(name);
    description.verdict = Inspect(source, file, description.dataCode);
    if (description.verdict == SourceVerdict::LandUse)
        description.files.push_back(std::move(file));
    return description;
}

SourceDescription DescribeSource(const std::filesystem::path& path)
{
    const std::string name = PathText(path.filename());
    // A .lus file is not opened here, nor is its existence tested.
    if (HasLusName(name)) {
        const auto none = MemorySource({});
        return DescribeSource(*none, name);
    }
    const auto source = OpenFileSource(path);
    if (IsShapefilePart(ReadHead(*source), name))
        return DescribeSubdivided([&] { return LoadShapefileParts(path); }, false);
    return DescribeSource(*source, name);
}

std::optional<std::unique_ptr<ByteSource>> OpenLandUseFile(std::unique_ptr<ByteSource> source,
                                                           const std::string& entry, const ReadProgress& progress)
{
    if (entry.empty())
        return source;
    Steps steps(progress);
    std::optional<std::vector<char>> bytes = Unpack(*source, entry, steps, 100);
    if (!bytes)
        return std::nullopt;
    return std::make_unique<UnpackedSource>(std::move(*bytes));
}

std::optional<MeshCells> ReadSourceMesh(const std::filesystem::path& path, const std::string& entry, int mesh,
                                        const ReadProgress& progress)
{
    Steps steps(progress);
    if (progress(0) == JobControl::Stop)
        return std::nullopt;
    const auto source = OpenFileSource(path);
    const std::vector<char> head = ReadHead(*source);
    const std::string name = PathText(path.filename());
    if (LooksLikeZip(head)) {
        try {
            if (HoldsShapefile(ListZipEntries(*source)))
                return SubdividedCells(LoadShapefileParts(*source, name), mesh);
        } catch (const ZipError& failure) {
            throw Error(ZipFailure(failure, ZipDisplayName(entry)));
        }
    } else if (IsShapefilePart(head, name)) {
        return SubdividedCells(LoadShapefileParts(path), mesh);
    }
    if (entry.empty())
        return ReadUnifiedMesh(*source, mesh, steps, 0);
    const std::optional<std::vector<char>> bytes = Unpack(*source, entry, steps, 40);
    if (!bytes)
        return std::nullopt;
    const auto unpacked = MemorySource(*bytes);
    return ReadUnifiedMesh(*unpacked, mesh, steps, 40);
}

}  // namespace kasumida
