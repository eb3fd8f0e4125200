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
    enum class Action { OpenWindow, ShowHelp, ShowVersion, Refuse, Compare };
    Action action = Action::OpenWindow;
    std::vector<std::string> files;  // OpenWindow: no file, or the one source file to start with;
                                     // Compare: the older source, then the newer
    std::string error;               // Refuse: one line saying what is wrong, in the language parsed with
    int mesh = 0;                    // Compare: the first-level mesh code
    std::string output;              // Compare: where the three files go, as given
    bool force = false;              // Compare: files that exist may be replaced
};

// arguments are those after the program name. "--" ends the options; "-"
// alone is a file name. An option anywhere counts.
CommandLine ParseCommandLine(std::span<const char* const> arguments, Language language = Language::English);

// Compares two sources without a window, writing the change map, its legend
// and the change table; names the files written on the standard output, and
// what the readers passed over, or why nothing was written, on the standard
// error. Returns the exit status.
int RunCompareCommand(const CommandLine& command, Language language = Language::English);

// The texts of --help and --version, and the line that follows a refusal,
// each ending in a line break.
std::string UsageText(Language language = Language::English);
std::string VersionText();
std::string TryHelpText(Language language = Language::English);

// A file name from the command line as the Open dialog would return it: a full
// path, a relative name taken from the current folder.
QString StartFilePath(const std::string& argument);

}  // namespace kasumida
