#include "ui/command_line.h"

#include <string_view>

#include <QByteArray>
#include <QDir>
#include <QFile>

namespace kasumida {

CommandLine ParseCommandLine(std::span<const char* const> arguments)
{
    CommandLine command;
    bool optionsEnded = false;
    for (const char* argument : arguments) {
        const std::string_view text(argument);
        if (optionsEnded || text == "-" || !text.starts_with('-')) {
            command.files.emplace_back(text);
        } else if (text == "--") {
            optionsEnded = true;
        } else if (text == "--help") {
            return {CommandLine::Action::ShowHelp, {}, {}};
        } else if (text == "--version") {
            return {CommandLine::Action::ShowVersion, {}, {}};
        } else {
            return {CommandLine::Action::Refuse, {}, "unrecognized option '" + std::string(text) + "'"};
        }
    }
    if (command.files.size() > 1)
        return {CommandLine::Action::Refuse, {},
                "extra operand '" + command.files[1] + "': only one source file can be given"};
    return command;
}

std::string UsageText()
{
    return "Usage: kasumida [OPTION]... [FILE]\n"
           "Open the Kasumida window, which converts a land-use mesh data file (.lus, or\n"
           "the national unified text format, as it is or in a zip archive) into a BMP map.\n"
           "With FILE, the window starts with FILE chosen as its source file.\n"
           "\n"
           "      --help     display this help and exit\n"
           "      --version  output version information and exit\n"
           "\n"
           "Without a desktop, run it on a virtual screen: xvfb-run -a kasumida [FILE]\n";
}

std::string VersionText()
{
    return "kasumida 0.84\n"
           "Kasumida（霞田）: 1/10細分区画土地利用データ(FD版)→ビットマップ(BMP) データコンバータ\n"
           "Copyright (C) the Kasumida developers.\n"
           "Qt (C) The Qt Company Ltd., used under the GNU LGPL v3.\n";
}

QString StartFilePath(const std::string& argument)
{
    // The bytes are a file name of this system: decode them as Qt decodes the
    // names it reads from folders, so that the same file is meant.
    const QString name = QFile::decodeName(QByteArray::fromStdString(argument));
    return QDir::cleanPath(QDir::current().absoluteFilePath(name));
}

}  // namespace kasumida
