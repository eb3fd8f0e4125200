#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

namespace kasumida {

// Writes bytes to path so that the destination is either the old file or the
// complete new one, and a replaced file keeps everything but its bytes: owner,
// group, permissions, access control list, extended attributes and other
// names (hard links). Saving through a link writes the file it points to,
// creating it if need be.
//
// A new file, or an existing one that a new file can stand in for exactly, is
// written as a temporary file beside it and renamed over it. Otherwise the
// file is overwritten where it is, with a private copy of its old bytes kept
// (beside it, or in the user's cache folder) until the new ones are on the
// disk, and written back on any failure. An existing file the user may not
// write, or anything that is not a regular file, is refused. On failure no
// temporary file or copy is left behind, unless the old bytes could not be
// written back: then the copy stays and the description names it. Throws
// Error.
void WriteFileReplacing(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace kasumida
