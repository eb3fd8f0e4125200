#pragma once

#include <span>
#include <string>
#include <vector>

#include <QString>

namespace kasumida {

// The language of the command line's own words: Japanese under a Japanese
// locale, English otherwise. The core's messages are Japanese whatever it is.
enum class Language { English, Japanese };

// The language the locale names for messages, as glibc looks it up: the first
// of LC_ALL, LC_MESSAGES and LANG that is set and not empty, Japanese when it
// starts with "ja". The arguments are those variables' values (nullptr where
// unset).
Language LanguageOf(const char* lcAll, const char* lcMessages, const char* lang);
// The same for this process's environment.
Language MessageLanguage();

// What the program was asked to do from its command line.
struct CommandLine {
    enum class Action { OpenWindow, ShowHelp, ShowVersion, Refuse, Compare, Areas, Convert };
    Action action = Action::OpenWindow;
    std::vector<std::string> files;  // OpenWindow: no file, or the one source file to start with;
                                     // Compare: the older source, then the newer (each a file or a folder);
                                     // Areas, Convert: the sources, files and folders
    std::string error;               // Refuse: one line saying what is wrong, in the language parsed with
    std::vector<int> meshes;         // the first-level meshes asked for (--mesh), in the order given; none: all
    int mesh = 0;                    // the first of them; 0 when none was given
    std::string output;              // Compare: where the files go, as given; Areas: the table
    std::string outputDir;           // Convert: the folder the maps go to
    bool force = false;              // files that exist may be replaced
    bool quiet = false;              // no progress line on a terminal
};

// arguments are those after the program name. "--" ends the options; "-"
// alone is a file name. An option anywhere counts.
CommandLine ParseCommandLine(std::span<const char* const> arguments, Language language = Language::English);

// Compares two surveys without a window, each a file or a folder of one
// survey, mesh by mesh over the meshes both cover (or those asked for),
// writing the change map (a mosaic of them) with its world file and CRS, its
// legend and the change table; names the files written on the standard
// output, and what the readers passed over, or why nothing was written, on
// the standard error. Returns the exit status.
int RunCompareCommand(const CommandLine& command, Language language = Language::English);

// Sums the class areas of the sources' surveys, mesh by mesh, into the table
// and its picture beside it. Returns the exit status.
int RunAreasCommand(const CommandLine& command, Language language = Language::English);

// Draws every mesh of the sources as the window draws it into the output
// folder, with each survey's legend. Returns the exit status.
int RunConvertCommand(const CommandLine& command, Language language = Language::English);

// The texts of --help and --version, and the line that follows a refusal,
// each ending in a line break.
std::string UsageText(Language language = Language::English);
std::string VersionText();
std::string TryHelpText(Language language = Language::English);

// A file name from the command line as the Open dialog would return it: a full
// path, a relative name taken from the current folder.
QString StartFilePath(const std::string& argument);

}  // namespace kasumida
