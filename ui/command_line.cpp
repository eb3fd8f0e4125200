/*
 * Turns the program's arguments into a CommandLine and supplies the help, version and refusal
 * texts. ParseCommandLine walks the arguments once and looks each option up in kOptions. Each row
 * says how many following arguments the option consumes and records it into a shared Parse; help,
 * version or a refusal end the walk at once. After the walk it checks that at most one task was
 * named, lets Incomplete check that task's options and files, then validates the mesh codes and
 * removes duplicates. The message language comes from the locale variables through LanguageOf.
 */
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

#include "ui/command_words.h"

namespace kasumida {

namespace {

// Each pair is the English and the Japanese wording of one refusal; the %1 and %2 places are
// filled by the extra arguments passed to Say.
constexpr Words kUnrecognized{"unrecognized option '%1'", "オプション '%1' は使えません"};
constexpr Words kExtraOperand{"extra operand '%1': only one source file can be given",
                              "余分な引数 '%1'：変換元ファイルは 1 つだけ指定できます"};
// Used both when --compare has no output and when extra file names make the file count other than
// two.
constexpr Words kComparingNeeds{
    "comparing needs --compare OLD NEW and --output PREFIX, and no other file",
    "比較には --compare 古い調査 新しい調査 と --output 名前 が必要で、ほかのファイルは指定できません"};
constexpr Words kAreasNeeds{"--areas needs at least one SOURCE and --output TABLE",
                            "--areas には 1 つ以上のファイルかフォルダーと、--output 表 が必要です"};
constexpr Words kConvertNeeds{"--convert needs at least one SOURCE and --output-dir DIR",
                              "--convert には 1 つ以上のファイルかフォルダーと、--output-dir フォルダー が必要です"};
constexpr Words kOneTask{"--compare, --areas and --convert cannot be given together",
                         "--compare、--areas、--convert は一緒に指定できません"};
constexpr Words kNeedsTask{"option '%1' needs --compare, --areas or --convert",
                           "オプション '%1' は --compare、--areas、--convert のどれかと一緒に使います"};
constexpr Words kNotHere{"option '%1' is not taken with %2", "オプション '%1' は %2 と一緒には使えません"};
constexpr Words kNotAMesh{"'%1' is not a first-level mesh code of Japan (four digits, such as 5339)",
                          "'%1' は日本の 1 次メッシュコード（5339 のような 4 桁）ではありません"};

// A first-level mesh code of Japan, four digits; 0 for anything else.
int MeshCode(std::string_view text)
{
    // Only exactly four ASCII digits pass, so "533" or "53a9" give 0 before any conversion, and
    // std::stoi then always sees a four-digit number.
    if (text.size() != 4 || text.find_first_not_of("0123456789") != std::string_view::npos)
        return 0;
    const int code = std::stoi(std::string(text));
    // Codes that InJapan rejects also give 0, so 0 is the single failure value the caller tests.
    return InJapan(code) ? code : 0;
}

// A command with only its action set; every other field keeps its default.
CommandLine Only(CommandLine::Action action)
{
    CommandLine command;
    command.action = action;
    return command;
}

// A refusal carries the Refuse action and one message in error, and the parser returns it as the
// whole result.
CommandLine Refused(std::string error)
{
    CommandLine command = Only(CommandLine::Action::Refuse);
    command.error = std::move(error);
    return command;
}

// What the options read so far have asked for.
struct Parse {
    Language language;
    // Files, output names and flags gather here and become the result unless a refusal, help or
    // version replaces it.
    CommandLine command;
    std::vector<CommandLine::Action> tasks;  // --compare, --areas, --convert, as given
    // The raw --mesh texts, checked and deduplicated only after a task has been accepted.
    std::vector<std::string> meshes;
    std::vector<std::string_view> taskOptions;  // options that go with a task, as given
    std::optional<CommandLine> done;  // set by an option that ends the parsing: help, version, a refusal
};

// An option, and the arguments after it that it takes whatever they look
// like. A new option is a new row.
struct Option {
    std::string_view name;
    // How many following arguments the option consumes; they are taken even when they start with a
    // dash, so "--output --force" names an output called --force.
    std::size_t values;
    Words missing;  // said when fewer arguments follow
    // Records the option into the shared Parse; it is called only once exactly that many non-empty
    // values are present.
    void (*take)(Parse& parse, std::span<const char* const> values);
};

// Options are looked up by exact name, so abbreviations and "--name=value" forms are unrecognized.
// The two --compare values are appended to files after any bare file names given before it.
const Option kOptions[] = {
    {"--help", 0, {}, [](Parse& parse, auto) { parse.done = Only(CommandLine::Action::ShowHelp); }},
    {"--version", 0, {}, [](Parse& parse, auto) { parse.done = Only(CommandLine::Action::ShowVersion); }},
    {"--compare", 2,
     {"option '--compare' requires two sources, OLD and NEW",
      "オプション '--compare' には 2 つのファイル（古い調査と新しい調査）が必要です"},
     [](Parse& parse, std::span<const char* const> values) {
         parse.tasks.push_back(CommandLine::Action::Compare);
         parse.command.files.insert(parse.command.files.end(), values.begin(), values.end());
     }},
    {"--areas", 0, {}, [](Parse& parse, auto) { parse.tasks.push_back(CommandLine::Action::Areas); }},
    {"--convert", 0, {}, [](Parse& parse, auto) { parse.tasks.push_back(CommandLine::Action::Convert); }},
    {"--mesh", 1, {"option '--mesh' requires a CODE", "オプション '--mesh' には 1 次メッシュコードが必要です"},
     [](Parse& parse, std::span<const char* const> values) {
         // Task options are recorded by name so that Incomplete can refuse one the chosen task
         // does not take, and the no-task case can name the first one given.
         parse.taskOptions.push_back("--mesh");
         parse.meshes.emplace_back(values[0]);
     }},
    {"--output", 1,
     {"option '--output' requires a name", "オプション '--output' には書き出す名前が必要です"},
     [](Parse& parse, std::span<const char* const> values) {
         parse.taskOptions.push_back("--output");
         parse.command.output = values[0];
     }},
    {"--output-dir", 1,
     {"option '--output-dir' requires a DIR", "オプション '--output-dir' には書き出すフォルダーが必要です"},
     [](Parse& parse, std::span<const char* const> values) {
         parse.taskOptions.push_back("--output-dir");
         parse.command.outputDir = values[0];
     }},
    {"--force", 0, {}, [](Parse& parse, auto) {
         parse.taskOptions.push_back("--force");
         parse.command.force = true;
     }},
    {"--quiet", 0, {}, [](Parse& parse, auto) {
         parse.taskOptions.push_back("--quiet");
         parse.command.quiet = true;
     }},
};

// The task's own check of what it was given; nothing when it is complete.
std::optional<CommandLine> Incomplete(const Parse& parse)
{
    const CommandLine& command = parse.command;
    // Returns the first given task option outside the allowed set, in the order given; --areas
    // with --output-dir reports --output-dir.
    const auto takes = [&](std::initializer_list<std::string_view> options) -> std::optional<std::string_view> {
        for (const std::string_view given : parse.taskOptions)
            if (std::find(options.begin(), options.end(), given) == options.end())
                return given;
        return std::nullopt;
    };
    switch (command.action) {
    case CommandLine::Action::Compare:
        if (const auto other = takes({"--mesh", "--output", "--force", "--quiet"}))
            return Refused(Say(kNotHere, parse.language, *other, "--compare"));
        // files holds the two --compare values plus any bare file names, so one stray file makes
        // three and is refused.
        if (command.files.size() != 2 || command.output.empty())
            return Refused(Say(kComparingNeeds, parse.language));
        break;
    case CommandLine::Action::Areas:
        if (const auto other = takes({"--mesh", "--output", "--force", "--quiet"}))
            return Refused(Say(kNotHere, parse.language, *other, "--areas"));
        // Areas and Convert need at least one source, and a folder counts as one.
        if (command.files.empty() || command.output.empty())
            return Refused(Say(kAreasNeeds, parse.language));
        break;
    case CommandLine::Action::Convert:
        if (const auto other = takes({"--mesh", "--output-dir", "--force", "--quiet"}))
            return Refused(Say(kNotHere, parse.language, *other, "--convert"));
        if (command.files.empty() || command.outputDir.empty())
            return Refused(Say(kConvertNeeds, parse.language));
        break;
    // Only the three task actions are set before Incomplete runs, so nothing else needs a check.
    default: break;
    }
    return std::nullopt;
}

}  // namespace

Language LanguageOf(const char* lcAll, const char* lcMessages, const char* lang)
{
    // The first variable that is set and not empty decides alone: LC_ALL=C with LANG=ja_JP.UTF-8
    // gives English, because LANG is never read once LC_ALL is found.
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
    Parse parse{language, {}, {}, {}, {}, std::nullopt};
    bool optionsEnded = false;
    // The walk stops as soon as an option sets done, so arguments after it are never examined:
    // "--help --bogus" shows the help, while "--bogus --help" is refused.
    for (std::size_t i = 0; i < arguments.size() && !parse.done; ++i) {
        const std::string_view text(arguments[i]);
        // After "--", and for "-" or anything not starting with a dash, the argument is a file; a
        // second "--" after the first is therefore a file as well.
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
        // values is clipped to the arguments actually left. For example, "--compare a" at the end
        // gives one value, fewer than two, and the option's missing words become the refusal.
        const std::span<const char* const> values = arguments.subspan(i + 1).first(
            std::min(option->values, arguments.size() - i - 1));
        // An empty value names nothing.
        if (values.size() < option->values ||
            std::any_of(values.begin(), values.end(), [](const char* value) { return *value == '\0'; }))
            return Refused(Say(option->missing, language));
        option->take(parse, values);
        // Skips the consumed values so they are not read again as files or options.
        i += option->values;
    }
    if (parse.done)
        return *parse.done;

    CommandLine& command = parse.command;
    // Two different tasks, or the same task given twice, are refused.
    if (parse.tasks.size() > 1)
        return Refused(Say(kOneTask, language));
    // Without a task, the window opens. Task options are refused, naming the first one given, and
    // at most one file is taken; when there are more, the second is named.
    if (parse.tasks.empty()) {
        if (!parse.taskOptions.empty())
            return Refused(Say(kNeedsTask, language, parse.taskOptions.front()));
        if (command.files.size() > 1)
            return Refused(Say(kExtraOperand, language, command.files[1]));
        return command;
    }
    // Exactly one task is left here, and it becomes the action.
    command.action = parse.tasks.front();
    if (std::optional<CommandLine> refusal = Incomplete(parse))
        return *refusal;
    // Mesh texts are checked in the order given, and the first bad one is refused. Duplicates are
    // dropped, keeping the first place, so "--mesh 5339 --mesh 5339 --mesh 5239" keeps 5339 then
    // 5239 when InJapan accepts both.
    for (const std::string& text : parse.meshes) {
        const int mesh = MeshCode(text);
        if (mesh == 0)
            return Refused(Say(kNotAMesh, language, text));
        if (std::find(command.meshes.begin(), command.meshes.end(), mesh) == command.meshes.end())
            command.meshes.push_back(mesh);
    }
    // mesh mirrors the first requested code, and 0 means no mesh was asked for.
    command.mesh = command.meshes.empty() ? 0 : command.meshes.front();
    return command;
}

std::string UsageText(Language language)
{
    // Each language's text is chosen whole rather than line by line, and both end in a line break.
    if (language == Language::Japanese)
        return "使い方: kasumida [オプション]... [ファイル]\n"
               "   または: kasumida --areas データ... [--mesh コード]... --output 表.csv\n"
               "   または: kasumida --compare 古い調査 新しい調査 [--mesh コード]... --output 名前\n"
               "   または: kasumida --convert データ... [--mesh コード]... --output-dir フォルダー\n"
               "Kasumida のウィンドウを開きます。土地利用メッシュのデータを BMP の土地利用図に変換します。\n"
               "ファイルを指定すると、それを変換元ファイルに選んだ状態でウィンドウが開きます。\n"
               "\n"
               "開けるデータ（ウィンドウでも、コマンドでも）:\n"
               "  .lus ファイル（1/10細分区画土地利用データ FD版）\n"
               "  国土数値情報の統一フォーマット（L03-51M-13-tky.dat、L03-18M-13-jgd.dat など）\n"
               "    と、それを収めた ZIP ファイル\n"
               "  土地利用細分メッシュ（1976〜2021 年の各調査、L03-b-21_5339-jgd2011_GML.zip\n"
               "    など）と都市地域土地利用細分メッシュ（2009〜2021 年、\n"
               "    L03-b-u-16_5339-jgd_GML.zip など）の ZIP ファイルと、その中のシェープファイル（.shp）\n"
               "データにフォルダーを指定すると、その中とサブフォルダーの中のデータをすべて使います。\n"
               "区画ごとの面積のデータ（変化は比べられないので、--compare には使えません）:\n"
               "  土地利用3次メッシュ（L03-a-16_5339-jgd_GML.zip など）の ZIP ファイルと .shp\n"
               "\n"
               "次の 3 つはウィンドウを開かずに動きます。\n"
               "--areas は、調査ごと 1 次メッシュごとの土地利用の面積（ha、GRS80 楕円体）の表を\n"
               "表.csv に、調査ごとの合計の積み上げ棒グラフを 表.svg に書き出します。\n"
               "--compare は、古い調査と新しい調査（それぞれファイルかフォルダー）を、両方にある\n"
               "1 次メッシュごとに（測地系が違えば古い調査を新しい調査の区画に置き直して）比べ、\n"
               "変化図 名前-map.bmp（メッシュを並べた 1 枚の図）、その凡例 名前-legend.bmp、\n"
               "区分ごとの変化の面積（ha）の合計の表 名前-table.csv を書き出します。\n"
               "--convert は、すべての 1 次メッシュをウィンドウと同じ土地利用図にし、ウィンドウと\n"
               "同じ名前でフォルダーに書き出します。調査ごとの凡例も 1 つずつ書き出します。\n"
               "書き出す図には、GIS で位置が分かるように、ワールドファイル（.bpw）と座標参照系\n"
               "（.bmp.aux.xml）を添えます。\n"
               "\n"
               "      --help     この使い方を表示して終了する\n"
               "      --version  バージョン情報を表示して終了する\n"
               "      --areas            データの土地利用の面積を集計する\n"
               "      --compare 古い調査 新しい調査  比べる 2 つの調査（古い方が先）\n"
               "      --convert          データのすべての 1 次メッシュを土地利用図にする\n"
               "      --mesh コード      使う 1 次メッシュ（5339 のような 4 桁）。何度でも指定でき、\n"
               "                           指定しなければすべてのメッシュを使う\n"
               "      --output 名前      --areas の表、--compare の 3 つのファイルの書き出し先:\n"
               "                           名前-map.bmp など。.csv や .bmp で終わる名前は\n"
               "                           その部分を除き、フォルダーならその中にウィンドウと\n"
               "                           同じ名前（比較-コード-年-年）で書き出す\n"
               "      --output-dir フォルダー  --convert の図の書き出し先\n"
               "      --force            すでにあるファイルを置き換える（ないときは書き出さない）\n"
               "      --quiet            端末に進み具合を表示しない\n"
               "\n"
               "画面のないコンピューターでは、仮想画面で開けます: xvfb-run -a kasumida [ファイル]\n";
    return "Usage: kasumida [OPTION]... [FILE]\n"
           "  or:  kasumida --areas SOURCE... [--mesh CODE]... --output TABLE.csv\n"
           "  or:  kasumida --compare OLD NEW [--mesh CODE]... --output PREFIX\n"
           "  or:  kasumida --convert SOURCE... [--mesh CODE]... --output-dir DIR\n"
           "Open the Kasumida window, which converts land-use mesh data into a BMP map.\n"
           "With FILE, the window starts with FILE chosen as its source file.\n"
           "\n"
           "Sources it opens, in the window and in the commands below:\n"
           "  .lus files (the floppy-disk edition);\n"
           "  the national unified text format (L03-51M-13-tky.dat, L03-18M-13-jgd.dat...),\n"
           "    as it is or in its zip archive;\n"
           "  the subdivided-mesh downloads of every survey from 1976 to 2021\n"
           "    (L03-b-21_5339-jgd2011_GML.zip...) and of the urban mesh from 2009 to 2021\n"
           "    (L03-b-u-16_5339-jgd_GML.zip...), as the zip or as the .shp inside.\n"
           "A SOURCE that is a folder stands for every source in it and its subfolders.\n"
           "Sources of areas per cell, which tell no change (not for --compare):\n"
           "  the third-level mesh downloads (L03-a-16_5339-jgd_GML.zip...), as the zip or\n"
           "    as the .shp inside.\n"
           "\n"
           "These run without a window.\n"
           "--areas writes the area of each land-use class per survey and first-level\n"
           "mesh, in hectares on the GRS80 ellipsoid, to TABLE.csv, and a stacked bar per\n"
           "survey of its total to TABLE.svg beside it.\n"
           "--compare compares an older and a newer survey (each a file or a folder) in\n"
           "every first-level mesh both cover (the older shifted onto the newer's grid\n"
           "where their datums differ) and writes the change map PREFIX-map.bmp (one\n"
           "mosaic of the meshes), its legend PREFIX-legend.bmp and the change between\n"
           "classes in hectares, summed over the meshes, PREFIX-table.csv.\n"
           "--convert draws every first-level mesh as the window does, into DIR under the\n"
           "names the window proposes, with each survey's legend once.\n"
           "Every map comes with a world file (.bpw) and its CRS (.bmp.aux.xml), so that\n"
           "GIS programs place it.\n"
           "\n"
           "      --help     display this help and exit\n"
           "      --version  output version information and exit\n"
           "      --areas            sum the class areas of the SOURCEs\n"
           "      --compare OLD NEW  the two surveys to compare, the older first\n"
           "      --convert          draw every first-level mesh of the SOURCEs\n"
           "      --mesh CODE        a first-level mesh to take (four digits); give it as\n"
           "                           often as needed; without it, every mesh is taken\n"
           "      --output NAME      --areas: the table; --compare: where to write the\n"
           "                           three files, PREFIX-map.bmp and so on; a PREFIX\n"
           "                           ending in .csv or .bmp loses the ending, and in a\n"
           "                           folder the files get the names the window\n"
           "                           proposes (比較-CODE-YEAR-YEAR)\n"
           "      --output-dir DIR   --convert: the folder the maps go to\n"
           "      --force            replace files that exist (without it, they are kept)\n"
           "      --quiet            no progress line on a terminal\n"
           "\n"
           "Without a desktop, run it on a virtual screen: xvfb-run -a kasumida [FILE]\n";
}

std::string VersionText()
{
    // The same text serves every language, so it takes none.
    return "kasumida 0.84\n"
           "Kasumida（霞田）: 1/10細分区画土地利用データ(FD版)→ビットマップ(BMP) データコンバータ\n"
           "Copyright (C) the Kasumida developers.\n"
           "Qt (C) The Qt Company Ltd., used under the GNU LGPL v3.\n";
}

std::string TryHelpText(Language language)
{
    // The line printed after a refusal's own message.
    return Say({"Try 'kasumida --help' for more information.\n", "詳しくは 'kasumida --help' を実行してください。\n"},
               language);
}

QString StartFilePath(const std::string& argument)
{
    // The bytes are a file name of this system: decode them as Qt decodes the
    // names it reads from folders, so that the same file is meant.
    const QString name = QFile::decodeName(QByteArray::fromStdString(argument));
    // absoluteFilePath leaves an absolute name as it is and joins a relative one to the current
    // folder; cleanPath then removes the "." and ".." parts, so ../a/./b.lus run from /home/u/x
    // becomes /home/u/a/b.lus.
    return QDir::cleanPath(QDir::current().absoluteFilePath(name));
}

}  // namespace kasumida
