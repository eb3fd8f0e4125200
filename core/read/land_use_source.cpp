/*
 * Tells what a source file or zip archive holds by testing each file it lists against the land-use
 * formats table, and reopens one entry by path to read a mesh from it. DescribeSource opens every
 * recognized file, drops those of an unknown survey or without meshes, and keeps the opened
 * readers; when none is kept, Refusals chooses the verdict. OpenLandUseFile and ReadSourceMesh
 * detect the format again and turn zip errors into Error messages in Japanese. ProposedMapName
 * builds a map name from the description's stem or the file's own name, plus the mesh code.
 */
#include "core/read/land_use_source.h"

#include "core/error.h"
#include "core/read/zip/zip_archive.h"

namespace kasumida {
namespace {

// What to say when no file of an archive can be taken: a land-use file that
// cannot be converted first, then a file that could not be unpacked.
class Refusals {
public:
    // Only the first refusal is kept and later calls return at once, so the verdict comes from the
    // earliest refused file in listing order.
    void Refuse(SourceVerdict verdict, std::string dataCode = {}, std::string reason = {})
    {
        if (first_)
            return;
        first_ = verdict;
        dataCode_ = std::move(dataCode);
        reason_ = std::move(reason);
    }

    // Zip failures only set flags, and Into ranks them unsupported, then too large, then damaged,
    // whatever order they came in.
    void Failed(ZipProblem problem)
    {
        switch (problem) {
        case ZipProblem::Unsupported:
        case ZipProblem::Encrypted: unsupported_ = true; break;
        case ZipProblem::TooLarge: tooLarge_ = true; break;
        case ZipProblem::NotAZip:
        case ZipProblem::Malformed:
        case ZipProblem::Damaged: damaged_ = true; break;
        }
    }

    // A land-use refusal outranks every zip failure. With neither, `archive` chooses between
    // ZipWithoutLandUse and NotLandUse.
    void Into(SourceDescription& description, bool archive) const
    {
        if (first_) {
            description.verdict = *first_;
            description.dataCode = dataCode_;
            description.reason = reason_;
        } else if (unsupported_) {
            description.verdict = SourceVerdict::ZipUnsupported;
        } else if (tooLarge_) {
            description.verdict = SourceVerdict::ZipTooLarge;
        } else if (damaged_) {
            description.verdict = SourceVerdict::ZipDamaged;
        } else {
            description.verdict = archive ? SourceVerdict::ZipWithoutLandUse : SourceVerdict::NotLandUse;
        }
    }

private:
    std::optional<SourceVerdict> first_;
    std::string dataCode_;
    std::string reason_;
    bool unsupported_ = false;
    bool tooLarge_ = false;
    bool damaged_ = false;
};

// Encryption, unsupported methods and size get messages naming the entry; each structural problem
// breaks out to the damaged-archive message below.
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

// progress over percent [from, to) of the whole.
ReadProgress Share(const ReadProgress& progress, int from, int to)
{
    // An empty progress stays empty, so callers can still test it before calling.
    if (!progress)
        return {};
    // Captures progress by reference, so the result is usable only while the caller's progress
    // lives. For example, with [80, 100) a step at 50 percent reports 80 + 50 * 20 / 100 = 90.
    return [&progress, from, to](const ReadStep& step) {
        return progress({from + step.percent * (to - from) / 100, step.record});
    };
}

const LandUseFormat& FormatStill(SourceFile& file)
{
    // The file at the path may have changed since it was described, so its content is tested again
    // rather than trusting the earlier verdict.
    const LandUseFormat* format = FormatOf(file);
    if (format == nullptr)
        throw Error("ファイルが国土数値情報の土地利用データではなくなっています。\rファイルを指定しなおしてください。");
    return *format;
}

std::unique_ptr<LandUseReader> Open(const LandUseFormat& format, SourceFile& file, const ReadProgress& progress)
{
    try {
        return format.open(file, progress);
    } catch (const ZipError& failure) {
        throw Error(ZipFailure(failure, file.Name()));
    }
}

}  // namespace

SourceDescription DescribeSource(std::unique_ptr<SourceFile> source, SourceOptions options)
{
    SourceDescription description;
    // Read from the head before the source is moved into ListSourceFiles.
    const bool archive = LooksLikeZip(source->Head());
    std::vector<std::unique_ptr<SourceFile>> files;
    try {
        files = ListSourceFiles(std::move(source));
    } catch (const ZipError&) {
        description.verdict = SourceVerdict::ZipDamaged;
        return description;
    }
    Refusals refusals;
    std::string otherForm;  // what an archive holds of an edition in a form not read here
    for (std::unique_ptr<SourceFile>& file : files) {
        const LandUseFormat* format = FormatOf(*file);
        if (format == nullptr) {
            // An unrecognized file still reports its own unpacking problem. The first non-empty
            // otherForm text from any format is kept as the reason a zip holds no land-use data.
            if (const std::optional<ZipProblem> problem = file->Problem())
                refusals.Failed(*problem);
            for (const LandUseFormat* other : LandUseFormats())
                if (other->otherForm != nullptr && otherForm.empty())
                    otherForm = other->otherForm(*file);
            continue;
        }
        std::shared_ptr<LandUseReader> reader;
        try {
            // Opened without progress. The reader is kept in the description, so what describing
            // read is reused later.
            reader = format->open(*file, {});
        } catch (const ZipError& failure) {
            refusals.Failed(failure.Problem());
            continue;
        } catch (const FileNotFound&) {
            throw;
        } catch (const Error& failure) {
            refusals.Refuse(SourceVerdict::Unreadable, {}, failure.what());
            continue;
        }
        const LandUseDescription& found = reader->Description();
        if (!found.survey && !options.unknownSurveys) {
            refusals.Refuse(SourceVerdict::UnknownSurvey, found.dataCode);
            continue;
        }
        // A file drawn whole is drawn whatever meshes it names.
        if (found.meshes.empty() && !found.drawnWhole) {
            refusals.Refuse(SourceVerdict::NoMeshes);
            continue;
        }
        description.files.push_back({file->Entry(), archive ? ZipDisplayName(file->Entry()) : std::string(), found, reader});
    }
    // Once any file is accepted, the refusals of the other files are dropped.
    if (!description.files.empty()) {
        description.verdict = SourceVerdict::LandUse;
        return description;
    }
    refusals.Into(description, archive);
    if (description.verdict == SourceVerdict::ZipWithoutLandUse)
        description.reason = otherForm;
    return description;
}

SourceDescription DescribeSource(const std::filesystem::path& path) { return DescribeSource(OwnFile(path)); }

bool TakenByName(std::string_view name) { return FormatTakingName(name) != nullptr; }

std::unique_ptr<LandUseReader> OpenLandUseFile(const std::filesystem::path& path, const std::string& entry,
                                               const ReadProgress& progress)
{
    const std::unique_ptr<SourceFile> file = FindSourceFile(OwnFile(path), entry);
    return Open(FormatStill(*file), *file, progress);
}

std::optional<MeshRead> ReadSourceMesh(const std::filesystem::path& path, const std::string& entry, int mesh,
                                       const ReadProgress& progress)
{
    const std::unique_ptr<SourceFile> file = FindSourceFile(OwnFile(path), entry);
    const LandUseFormat& format = FormatStill(*file);
    // A file taken by its name is drawn in one pass, telling each record.
    if (mesh == kWholeFile && format.readWhole != nullptr)
        return format.readWhole(*file, progress);
    // A Stop at zero percent returns nothing before the file is opened.
    if (progress && progress({0, {}}) == JobControl::Stop)
        return std::nullopt;
    // Opening takes the first 80 percent and reading the mesh takes the rest.
    const std::unique_ptr<LandUseReader> reader = Open(format, *file, Share(progress, 0, 80));
    if (!reader)
        return std::nullopt;
    const LandUseDescription& description = reader->Description();
    // Unlike describing with unknownSurveys, converting a mesh requires a survey whose classes are
    // known.
    if (!description.survey)
        throw Error("土地利用データのデータコード「" + description.dataCode + "」の分類がわからないため、変換できません。");
    return reader->ReadMesh(mesh, Share(progress, 80, 100));
}

MapName ProposedMapName(std::string_view sourceName, const LandUseFile& file, int mesh)
{
    std::string code = std::to_string(mesh);
    // Left-pads to four digits, so 42 becomes "0042"; longer codes stay unchanged.
    code = std::string(4 - std::min<std::size_t>(4, code.size()), '0') + code;
    if (!file.description.mapStem.empty())
        return {file.description.mapStem, "_" + code};
    const std::string_view entryName = file.entryName;
    // With no separator, find_last_of gives npos, and npos + 1 wraps to 0, so the whole name is
    // taken.
    std::string stem(StemOf(entryName.substr(entryName.find_last_of("/\\") + 1)));
    // A name stored in another code than UTF-8 or CP932 gives way to the archive's.
    if (file.entry.empty() || stem.empty() || stem.find("\\x") != std::string::npos)
        stem = std::string(StemOf(sourceName));
    // For example, entry "L03_5339.lus" with mesh 5339 keeps stem "L03_5339" and an empty mesh
    // part; otherwise "-5339" is appended.
    if (stem.ends_with("_" + code))
        return {stem, ""};
    return {stem, "-" + code};
}

}  // namespace kasumida
