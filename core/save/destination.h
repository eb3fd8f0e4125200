#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "core/save/save_io.h"

namespace kasumida::save {

// Where a save goes: the folder that holds the file, open, and the file's name
// in it. Everything a save does afterwards is relative to the folder, so that
// a link swapped into the path meanwhile cannot send it elsewhere.
struct Destination {
    Descriptor folder;               // opened with O_PATH
    std::filesystem::path folderPath;  // as the system names the folder now, no links in it
    std::string name;
    bool exists = false;
    Descriptor file;        // the file itself when it exists (never a link), opened with O_PATH
    struct stat status {};  // of that file
};

// Walks path one name at a time from its folder, following links as the
// system would, with one rule the system applies only when the
// fs.protected_symlinks switch is on, applied here whether or not it is: a
// link that ends the path, in a sticky folder that everyone may write (such as
// /tmp), is followed only when it belongs to the user or to the owner of that
// folder, so that no other user can send a save to a file of the user's
// choosing. Failures throw Error naming shown.
Destination FindDestination(const std::filesystem::path& path, const std::filesystem::path& shown);

// A folder reached by the same walk, opened with O_PATH.
Descriptor FindFolder(const std::filesystem::path& folder, const std::filesystem::path& shown);

}  // namespace kasumida::save
