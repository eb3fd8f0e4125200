#pragma once

#include <span>
#include <string>
#include <vector>

#include <QString>

namespace kasumida {

// What the program was asked to do from its command line.
struct CommandLine {
    enum class Action { OpenWindow, ShowHelp, ShowVersion, Refuse, Compare };
    Action action = Action::OpenWindow;
    std::vector<std::string> files;  // OpenWindow: no file, or the one source file to start with;
                                     // Compare: the older source, then the newer
    std::string error;               // Refuse: one line saying what is wrong
    int mesh = 0;                    // Compare: the first-level mesh code
    std::string output;              // Compare: the prefix of the three files written
};

// arguments are those after the program name. "--" ends the options; "-"
// alone is a file name.
CommandLine ParseCommandLine(std::span<const char* const> arguments);

// Compares two sources without a window, writing the change map, its legend
// and the change table; reports to the standard streams. Returns the exit status.
int RunCompareCommand(const CommandLine& command);

// The texts of --help and --version, each ending in a line break.
std::string UsageText();
std::string VersionText();

// A file name from the command line as the Open dialog would return it: a full
// path, a relative name taken from the current folder.
QString StartFilePath(const std::string& argument);

}  // namespace kasumida
