#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kasumida {

// What became of one save that the program did not live to finish.
struct RecoveredSave {
    enum class Outcome {
        OldRestored,   // it had been overwritten part-way: the old bytes were put back
        OldKept,       // it had not been touched yet
        NewKept,       // the new bytes had all been written
        NotMade,       // a new file that had not been given its name yet
        Whole,         // old or new, whole either way, but not readable to tell which
        NotRecovered,  // see problem
    };
    std::filesystem::path file;  // as the user named it
    Outcome outcome = Outcome::OldKept;
    std::string problem;  // what could not be done, and where the old bytes are kept
};

// Finds the saves that a killed program left unfinished, puts each file back
// to its whole old or whole new bytes, removes the temporary files and
// copies those saves made, and says what it did. A save that another running
// instance of the program is still doing is left alone.
std::vector<RecoveredSave> RecoverUnfinishedSaves();

// The text of the one message that tells the user, lines separated by
// carriage returns.
std::string DescribeRecoveredSaves(const std::vector<RecoveredSave>& saves);

bool AnyNotRecovered(const std::vector<RecoveredSave>& saves);

}  // namespace kasumida
