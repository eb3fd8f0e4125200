#include "ui/command_line.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <system_error>

#include "core/compare/change_outputs.h"
#include "core/compare/compare_source.h"
#include "core/error.h"
#include "core/read/land_use_index.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

namespace kasumida {

namespace {

// The command line's own words in both languages; "%1" stands for what they
// are about.
struct Words {
    std::string_view english;
    std::string_view japanese;
};

std::string Say(const Words& words, Language language, std::string_view about = {})
{
    std::string text(language == Language::Japanese ? words.japanese : words.english);
    if (const std::size_t at = text.find("%1"); at != std::string::npos)
        text.replace(at, 2, about);
    return text;
}

constexpr Words kUnrecognized{"unrecognized option '%1'", "オプション '%1' は使えません"};
constexpr Words kExtraOperand{"extra operand '%1': only one source file can be given",
                              "余分な引数 '%1'：変換元ファイルは 1 つだけ指定できます"};
constexpr Words kComparingNeeds{
    "comparing needs --compare OLD NEW, --mesh CODE and --output PREFIX, and no other file",
    "比較には --compare 古い調査 新しい調査、--mesh コード、--output 名前 が必要で、ほかのファイルは指定できません"};
constexpr Words kNotAMesh{"'%1' is not a first-level mesh code of Japan (four digits, such as 5339)",
                          "'%1' は日本の 1 次メッシュコード（5339 のような 4 桁）ではありません"};
constexpr Words kAlreadyExists{"'%1' already exists", "「%1」はすでにあります"};
constexpr Words kNothingWritten{"nothing written; --force replaces files that exist",
                                "何も書き出していません。すでにあるファイルを置き換えるには --force を付けてください"};
constexpr Words kWarning{"warning: %1", "注意：%1"};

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

// What the options read so far have asked for.
struct Parse {
    Language language;
    CommandLine command;
    bool comparing = false;
    std::optional<std::string> mesh;
    std::optional<CommandLine> done;  // set by an option that ends the parsing: help, version, a refusal
};

// An option, and the arguments after it that it takes whatever they look
// like. A new option is a new row.
struct Option {
    std::string_view name;
    std::size_t values;
    Words missing;  // said when fewer arguments follow
    void (*take)(Parse& parse, std::span<const char* const> values);
};

const Option kOptions[] = {
    {"--help", 0, {}, [](Parse& parse, auto) { parse.done = Only(CommandLine::Action::ShowHelp); }},
    {"--version", 0, {}, [](Parse& parse, auto) { parse.done = Only(CommandLine::Action::ShowVersion); }},
    {"--compare", 2,
     {"option '--compare' requires two sources, OLD and NEW",
      "オプション '--compare' には 2 つのファイル（古い調査と新しい調査）が必要です"},
     [](Parse& parse, std::span<const char* const> values) {
         parse.comparing = true;
         parse.command.files.insert(parse.command.files.end(), values.begin(), values.end());
     }},
    {"--mesh", 1, {"option '--mesh' requires a CODE", "オプション '--mesh' には 1 次メッシュコードが必要です"},
     [](Parse& parse, std::span<const char* const> values) {
         parse.comparing = true;
         parse.mesh = values[0];
     }},
    {"--output", 1,
     {"option '--output' requires a PREFIX", "オプション '--output' には書き出す名前が必要です"},
     [](Parse& parse, std::span<const char* const> values) {
         parse.comparing = true;
         parse.command.output = values[0];
     }},
    {"--force", 0, {}, [](Parse& parse, auto) {
         parse.comparing = true;
         parse.command.force = true;
     }},
};

// A message of the core, its lines apart, for a terminal.
std::string Lines(std::string text)
{
    for (char& c : text)
        if (c == '\r')
            c = '\n';
    return text;
}

void Tell(const std::string& line) { std::fprintf(stderr, "kasumida: %s\n", line.c_str()); }

bool Exists(const std::filesystem::path& path)
{
    // A link to nowhere counts: writing would replace it.
    std::error_code error;
    return std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found;
}

// Where the three files go: in a folder, under the name the window proposes;
// otherwise the prefix the name gives.
std::filesystem::path OutputPrefix(const std::string& output, const CompareSource& older, const CompareSource& newer,
                                   int mesh)
{
    std::error_code error;
    if (output.ends_with('/') || std::filesystem::is_directory(output, error)) {
        const SurveyOrigin surveys[] = {OriginOf(older), OriginOf(newer)};
        return std::filesystem::path(output) / ProposedChangeName(mesh, surveys);
    }
    return ChangeFilesPrefix(output);
}

}  // namespace

Language LanguageOf(const char* lcAll, const char* lcMessages, const char* lang)
{
    for (const char* value : {lcAll, lcMessages, lang})
        if (value != nullptr && *value != '\0')
            return std::string_view(value).starts_with("ja") ? Language::Japanese : Language::English;
    return Language::English;
}

Language MessageLanguage()
{
    return LanguageOf(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
}

CommandLine ParseCommandLine(std::span<const char* const> arguments, Language language)
{
    Parse parse{language, {}, false, std::nullopt, std::nullopt};
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size() && !parse.done; ++i) {
        const std::string_view text(arguments[i]);
        if (optionsEnded || text == "-" || !text.starts_with('-')) {
            parse.command.files.emplace_back(text);
            continue;
        }
        if (text == "--") {
            optionsEnded = true;
            continue;
        }
        const Option* option = nullptr;
        for (const Option& candidate : kOptions)
            if (candidate.name == text)
                option = &candidate;
        if (option == nullptr)
            return Refused(Say(kUnrecognized, language, text));
        const std::span<const char* const> values = arguments.subspan(i + 1).first(
            std::min(option->values, arguments.size() - i - 1));
        // An empty value names nothing.
        if (values.size() < option->values ||
            std::any_of(values.begin(), values.end(), [](const char* value) { return *value == '\0'; }))
            return Refused(Say(option->missing, language));
        option->take(parse, values);
        i += option->values;
    }
    if (parse.done)
        return *parse.done;

    CommandLine& command = parse.command;
    if (parse.comparing) {
        if (command.files.size() != 2 || !parse.mesh || command.output.empty())
            return Refused(Say(kComparingNeeds, language));
        command.mesh = MeshCode(*parse.mesh);
        if (command.mesh == 0)
            return Refused(Say(kNotAMesh, language, *parse.mesh));
        command.action = CommandLine::Action::Compare;
        return command;
    }
    if (command.files.size() > 1)
        return Refused(Say(kExtraOperand, language, command.files[1]));
    return command;
}

int RunCompareCommand(const CommandLine& command, Language language)
{
    try {
        const auto path = [](const std::string& name) { return std::filesystem::path(name); };
        const CompareSource older = InspectCompareSource(path(command.files[0]), command.mesh);
        const CompareSource newer = InspectCompareSource(path(command.files[1]), command.mesh);
        const ChangeFiles files = ChangeFilesFor(OutputPrefix(command.output, older, newer, command.mesh));
        if (!command.force) {
            bool anyExists = false;
            for (const std::filesystem::path& file : {files.map, files.legend, files.table})
                if (Exists(file)) {
                    Tell(Say(kAlreadyExists, language, file.native()));
                    anyExists = true;
                }
            if (anyExists) {
                Tell(Say(kNothingWritten, language));
                return 1;
            }
        }
        const LandUseChange change = CompareSources(older, newer, command.mesh);
        WriteChangeFiles(change, files);
        for (const std::string& warning : change.warnings)
            Tell(Say(kWarning, language, warning));
        std::printf("%s\n%s\n%s\n", files.map.c_str(), files.legend.c_str(), files.table.c_str());
        return std::fflush(stdout) == 0 ? 0 : 1;
    } catch (const Error& failure) {
        Tell(Lines(failure.what()));
    } catch (const std::exception& failure) {
        Tell(failure.what());
    }
    return 1;
}

std::string UsageText(Language language)
{
    if (language == Language::Japanese)
        return "使い方: kasumida [オプション]... [ファイル]\n"
               "   または: kasumida --compare 古い調査 新しい調査 --mesh コード --output 名前 [--force]\n"
               "Kasumida のウィンドウを開きます。土地利用メッシュのデータを BMP の土地利用図に変換します。\n"
               "ファイルを指定すると、それを変換元ファイルに選んだ状態でウィンドウが開きます。\n"
               "\n"
               "開けるデータ（ウィンドウでも、--compare の両方の調査でも）:\n"
               "  .lus ファイル（1/10細分区画土地利用データ FD版）\n"
               "  国土数値情報の統一フォーマット（L03-51M-13-tky.dat、L03-18M-13-jgd.dat など）\n"
               "    と、それを収めた ZIP ファイル\n"
               "  土地利用細分メッシュ（1976〜2021 年の各調査、L03-b-21_5339-jgd2011_GML.zip\n"
               "    など）の ZIP ファイルと、その中のシェープファイル（.shp）\n"
               "ウィンドウだけで開けるデータ（区画ごとの面積なので、変化は比べられません）:\n"
               "  土地利用3次メッシュ（L03-a-16_5339-jgd_GML.zip など）の ZIP ファイルと .shp\n"
               "\n"
               "--compare は、ウィンドウを開かずに、1 次メッシュ コードの古い調査と新しい調査を\n"
               "（測地系が違えば古い調査を新しい調査の区画に置き直して）比べ、変化図 名前-map.bmp、\n"
               "その凡例 名前-legend.bmp、区分ごとの変化の面積（ha）の表 名前-table.csv を書き出します。\n"
               "\n"
               "      --help     この使い方を表示して終了する\n"
               "      --version  バージョン情報を表示して終了する\n"
               "      --compare 古い調査 新しい調査  比べる 2 つのデータ（古い方が先）\n"
               "      --mesh コード      比べる 1 次メッシュ（5339 のような 4 桁）\n"
               "      --output 名前      3 つのファイルの書き出し先: 名前-map.bmp など。\n"
               "                           .csv や .bmp で終わる名前はその部分を除き、フォルダーなら\n"
               "                           その中にウィンドウと同じ名前（比較-コード-年-年）で書き出す\n"
               "      --force            すでにあるファイルを置き換える（ないときは何も書き出さない）\n"
               "\n"
               "画面のないコンピューターでは、仮想画面で開けます: xvfb-run -a kasumida [ファイル]\n";
    return "Usage: kasumida [OPTION]... [FILE]\n"
           "  or:  kasumida --compare OLD NEW --mesh CODE --output PREFIX [--force]\n"
           "Open the Kasumida window, which converts land-use mesh data into a BMP map.\n"
           "With FILE, the window starts with FILE chosen as its source file.\n"
           "\n"
           "Sources it opens, in the window and on both sides of --compare:\n"
           "  .lus files (the floppy-disk edition);\n"
           "  the national unified text format (L03-51M-13-tky.dat, L03-18M-13-jgd.dat...),\n"
           "    as it is or in its zip archive;\n"
           "  the subdivided-mesh downloads of every survey from 1976 to 2021\n"
           "    (L03-b-21_5339-jgd2011_GML.zip...), as the zip or as the .shp inside.\n"
           "Sources it opens in the window only (areas per cell, which tell no change):\n"
           "  the third-level mesh downloads (L03-a-16_5339-jgd_GML.zip...), as the zip or\n"
           "    as the .shp inside.\n"
           "\n"
           "--compare compares first-level mesh CODE of an older and a newer survey\n"
           "without a window (the older shifted onto the newer's grid where their datums\n"
           "differ) and writes the change map PREFIX-map.bmp, its legend PREFIX-legend.bmp\n"
           "and the change between classes in hectares, PREFIX-table.csv.\n"
           "\n"
           "      --help     display this help and exit\n"
           "      --version  output version information and exit\n"
           "      --compare OLD NEW  the two sources to compare, the older first\n"
           "      --mesh CODE        the first-level mesh to compare (four digits)\n"
           "      --output PREFIX    where to write the three files: PREFIX-map.bmp and so on;\n"
           "                           a PREFIX ending in .csv or .bmp loses the ending, and\n"
           "                           in a folder the files get the names the window\n"
           "                           proposes (比較-CODE-YEAR-YEAR)\n"
           "      --force            replace files that exist (without it, nothing is written)\n"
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

std::string TryHelpText(Language language)
{
    return Say({"Try 'kasumida --help' for more information.\n", "詳しくは 'kasumida --help' を実行してください。\n"},
               language);
}

QString StartFilePath(const std::string& argument)
{
    // The bytes are a file name of this system: decode them as Qt decodes the
    // names it reads from folders, so that the same file is meant.
    const QString name = QFile::decodeName(QByteArray::fromStdString(argument));
    return QDir::cleanPath(QDir::current().absoluteFilePath(name));
}

}  // namespace kasumida
