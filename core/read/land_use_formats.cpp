/*
 * Lists the land-use formats and looks them up: by name first, then by content in table order,
 * with the first match winning. ByteProgress maps bytes read to a percent within a span.
 */
#include "core/read/land_use_reader.h"
#include "core/read/lus/lus_reader.h"
#include "core/read/subdivided/subdivided_reader.h"
#include "core/read/tertiary/tertiary_reader.h"
#include "core/read/unified/unified_reader.h"

namespace kasumida {

std::span<const LandUseFormat* const> LandUseFormats()
{
    // The .lus files first: a name the window takes is theirs whatever it holds.
    static const LandUseFormat* const formats[] = {
        &kLusFormat,
        &kUnifiedTextFormat,
        &kSubdividedMeshFormat,
        &kUrbanSubdividedMeshFormat,
        &kTertiaryMeshFormat,
    };
    return formats;
}

const LandUseFormat* RecogniseFormat(SourceFile& file)
{
    for (const LandUseFormat* format : LandUseFormats())
        if (format->recognises(file))
            return format;
    return nullptr;
}

const LandUseFormat* FormatTakingName(std::string_view name)
{
    for (const LandUseFormat* format : LandUseFormats())
        if (format->takesName != nullptr && format->takesName(name))
            return format;
    return nullptr;
}

const LandUseFormat* FormatOf(SourceFile& file)
{
    const LandUseFormat* format = FormatTakingName(file.Name());
    return format != nullptr ? format : RecogniseFormat(file);
}

ProgressSource::Report ByteProgress(const ReadProgress& progress, int from, int to, std::uint64_t total)
{
    if (!progress)
        return {};
    // The lambda holds progress by reference, so the ReadProgress must outlive the Report. For
    // example, from 10, to 90, total 1000 and done 500 give part 50 and percent 10 + 50*80/100 =
    // 50; done past total clamps to `to`, and total 0 stays at `from`.
    return [&progress, from, to, total](std::uint64_t done) {
        const std::uint64_t part = total == 0 ? 0 : std::min<std::uint64_t>(done, total) * 100 / total;
        return progress({from + static_cast<int>(part) * (to - from) / 100, {}});
    };
}

}  // namespace kasumida
