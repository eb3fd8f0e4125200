#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

namespace kasumida {

// Writes bytes to path so that the destination is either the old file or the
// complete new one: the bytes go to a temporary file beside it, which then
// replaces the destination in one step. A replaced file keeps its permission
// bits. An existing file the user may not write, or anything that is not a
// regular file, is refused. No temporary file is left behind. Throws Error.
void WriteFileReplacing(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace kasumida
