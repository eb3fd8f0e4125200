#include "core/error.h"

#include <cerrno>
#include <system_error>

namespace kasumida {

std::string PathText(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

FileNotFound::FileNotFound(const std::filesystem::path& path)
    : Error("ファイル「" + PathText(path) + "」が見つかりません。"), path_(path)
{
}

namespace {

std::string Cause(int errorNumber)
{
    switch (errorNumber) {
    case ENOENT:
    case ENOTDIR:
        return "フォルダまたはファイルが見つかりません。";
    case EACCES:
    case EPERM:
        return "アクセスが拒否されました。";
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return "ディスクの空き容量が足りません。";
    case EROFS:
        return "読み取り専用の場所には書き込めません。";
    case EISDIR:
        return "同じ名前のフォルダがあります。";
    case ENAMETOOLONG:
        return "ファイル名が長すぎます。";
    default:
        return std::system_category().message(errorNumber);
    }
}

}  // namespace

std::string DescribeFileError(const std::filesystem::path& path, FileAction action, int errorNumber)
{
    return DescribeFileError(path, action, Cause(errorNumber));
}

std::string DescribeFileError(const std::filesystem::path& path, FileAction action, std::string_view cause)
{
    const char* what = "";
    switch (action) {
    case FileAction::Open:
        what = "」を開けません。";
        break;
    case FileAction::Read:
        what = "」を読み込めません。";
        break;
    case FileAction::Save:
        what = "」を保存できません。";
        break;
    }
    return "ファイル「" + PathText(path) + what + "\r" + std::string(cause);
}

}  // namespace kasumida
