#include "ui/command_line.h"

#include <cstdio>
#include <optional>
#include <string_view>

#include "core/compare/change_outputs.h"
#include "core/error.h"
#include "core/read/land_use_index.h"
#include "core/compare/compare_source.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

namespace kasumida {

namespace {

// A first-level mesh code of Japan, four digits; 0 for anything else.
int MeshCode(std::string_view text)
{
    if (text.size() != 4 || text.find_first_not_of("0123456789") != std::string_view::npos)
        return 0;
    const int code = std::stoi(std::string(text));
    return InJapan(code) ? code : 0;
}

CommandLine Only(CommandLine::Action action)
{
    CommandLine command;
    command.action = action;
    return command;
}

CommandLine Refused(std::string error)
{
    CommandLine command = Only(CommandLine::Action::Refuse);
    command.error = std::move(error);
    return command;
}

// A message of the core, its lines apart, for a terminal.
std::string Lines(std::string text)
{
    for (char& c : text)
        if (c == '\r')
            c = '\n';
    return text;
}

}  // namespace

CommandLine ParseCommandLine(std::span<const char* const> arguments)
{
    CommandLine command;
    bool optionsEnded = false;
    bool comparing = false;
    std::optional<std::string> mesh;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view text(arguments[i]);
        // The options that take values take the next arguments whatever they are.
        const auto values = [&](std::size_t count) { return i + count < arguments.size(); };
        if (!optionsEnded && text == "--compare") {
            if (!values(2))
                return Refused("option '--compare' requires two sources, OLD and NEW");
            comparing = true;
            command.files.emplace_back(arguments[++i]);
            command.files.emplace_back(arguments[++i]);
        } else if (!optionsEnded && text == "--mesh") {
            if (!values(1))
                return Refused("option '--mesh' requires a CODE");
            comparing = true;
            mesh = arguments[++i];
        } else if (!optionsEnded && text == "--output") {
            if (!values(1) || std::string_view(arguments[i + 1]).empty())
                return Refused("option '--output' requires a PREFIX");
            comparing = true;
            command.output = arguments[++i];
        } else if (optionsEnded || text == "-" || !text.starts_with('-')) {
            command.files.emplace_back(text);
        } else if (text == "--") {
            optionsEnded = true;
        } else if (text == "--help") {
            return Only(CommandLine::Action::ShowHelp);
        } else if (text == "--version") {
            return Only(CommandLine::Action::ShowVersion);
        } else {
            return Refused("unrecognized option '" + std::string(text) + "'");
        }
    }
    if (comparing) {
        if (command.files.size() != 2 || !mesh || command.output.empty())
            return Refused("comparing needs --compare OLD NEW, --mesh CODE and --output PREFIX, and no other file");
        command.mesh = MeshCode(*mesh);
        if (command.mesh == 0)
            return Refused("'" + *mesh + "' is not a first-level mesh code of Japan (four digits, such as 5339)");
        command.action = CommandLine::Action::Compare;
        return command;
    }
    if (command.files.size() > 1)
        return Refused("extra operand '" + command.files[1] + "': only one source file can be given");
    return command;
}

int RunCompareCommand(const CommandLine& command)
{
    try {
        const auto path = [](const std::string& name) { return std::filesystem::path(name); };
        const CompareSource older = InspectCompareSource(path(command.files[0]), command.mesh);
        const CompareSource newer = InspectCompareSource(path(command.files[1]), command.mesh);
        const LandUseChange change = CompareSources(older, newer, command.mesh);
        const ChangeFiles files = ChangeFilesFor(path(command.output));
        WriteChangeFiles(change, files);
        std::printf("%s\n%s\n%s\n", files.map.c_str(), files.legend.c_str(), files.table.c_str());
        return std::fflush(stdout) == 0 ? 0 : 1;
    } catch (const Error& failure) {
        std::fprintf(stderr, "kasumida: %s\n", Lines(failure.what()).c_str());
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "kasumida: %s\n", failure.what());
    }
    return 1;
}

std::string UsageText()
{
    return "Usage: kasumida [OPTION]... [FILE]\n"
           "  or:  kasumida --compare OLD NEW --mesh CODE --output PREFIX\n"
           "Open the Kasumida window, which converts a land-use mesh data file (.lus, or\n"
           "the national unified text format, as it is or in a zip archive) into a BMP map.\n"
           "With FILE, the window starts with FILE chosen as its source file.\n"
           "With --compare, compare first-level mesh CODE of an older and a newer survey\n"
           "without a window, and write PREFIX-map.bmp (the change map), PREFIX-legend.bmp\n"
           "and PREFIX-table.csv (the change in hectares).\n"
           "\n"
           "      --help     display this help and exit\n"
           "      --version  output version information and exit\n"
           "      --compare OLD NEW  the two sources to compare, the older first\n"
           "      --mesh CODE        the first-level mesh to compare (four digits)\n"
           "      --output PREFIX    where to write the three files\n"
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
