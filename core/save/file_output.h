#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

namespace kasumida {

// Writes bytes to path so that the destination is either the old file or the
// complete new one, whenever the program is stopped, and a replaced file
// keeps everything but its bytes: owner, group, permissions, access control
// list, extended attributes and other names (hard links). Saving through a
// link writes the file it points to, creating it if need be; but a link that
// another user put in a shared sticky folder (such as /tmp) is refused, as
// the system itself refuses it when its protection is on.
//
// A new file, or an existing one that a new file can stand in for exactly, is
// written as a temporary file beside it and renamed over it; a new file never
// replaces one that another program made under the name meanwhile. Otherwise
// the file is overwritten where it is, with a private copy of its old bytes
// (beside it, or in the user's cache folder) on the disk first, written back
// on any failure. Before anything is made or changed, the save is recorded in
// the user's state folder, so that RecoverUnfinishedSaves at the next start
// can finish or undo a save that was killed. An existing file the user may
// not write, or anything that is not a regular file, is refused. On failure
// no temporary file, copy or record is left behind, unless the old bytes
// could not be written back: then the copy stays and the description names
// it. Throws Error.
void WriteFileReplacing(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace kasumida
