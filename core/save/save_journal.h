#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/save/save_io.h"

namespace kasumida::save {

// What a save is doing, written down before each step that makes or changes a
// file, so that the next start of the program can finish or undo a save that
// was killed part-way.
struct SaveRecord {
    enum class Way { Rename, InPlace };
    Way way = Way::Rename;
    std::filesystem::path shown;   // the name the user saved to
    std::filesystem::path folder;  // the folder that holds the file
    std::string name;              // the file's name in it
    std::string temporary;         // renaming: the new file's name in the folder until it is renamed
    std::filesystem::path backupFolder;  // in place: where the copy of the old bytes goes
    std::string backup;
    std::uint64_t device = 0;  // in place: the file being overwritten
    std::uint64_t inode = 0;
    std::uint64_t oldSize = 0;
    std::uint64_t newSize = 0;
    std::uint64_t newHash = 0;  // BytesHash of the new bytes
    // In place: the copy of the old bytes is whole and on the disk, and from
    // here on the file itself may hold some of the new bytes.
    bool backupComplete = false;

    friend bool operator==(const SaveRecord&, const SaveRecord&) = default;
};

std::string FormatRecord(const SaveRecord& record);
// Nothing when the text is not a whole record, as when the program was killed
// while writing it.
std::optional<SaveRecord> ParseRecord(std::string_view text);

// $XDG_STATE_HOME/kasumida, or ~/.local/state/kasumida: state that must
// outlive the program, which a cache folder is not meant to hold. Created,
// private to the user, when create is set.
std::optional<std::filesystem::path> StateFolder(bool create);

// One save's record in the state folder, locked while the save runs so that
// another instance of the program starting meanwhile leaves it alone, and
// removed when the save is over.
class Journal {
public:
    // Throws Error naming shown when there is no place for the record.
    explicit Journal(const std::filesystem::path& shown);
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    // How far a record must have got when Write returns: written is enough
    // for a save that only ever renames, since a killed program loses none
    // of what it wrote and a crash of the machine leaves at worst a stray
    // temporary file; a file overwritten in place needs its record on the
    // disk first.
    enum class Reach { Written, OnDisk };

    // Replaces the record. Throws Error.
    void Write(const SaveRecord& record, Reach reach);

private:
    std::filesystem::path shown_;
    Descriptor folder_;
    Descriptor file_;
    std::string name_;
};

inline constexpr std::string_view kJournalSuffix = ".journal";

}  // namespace kasumida::save
