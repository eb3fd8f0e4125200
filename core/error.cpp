/*
 * Turns paths and errno values into the Japanese messages that Error carries. PathText copies a
 * path's UTF-8 bytes into a std::string. Cause maps errno values to a sentence, grouping related
 * codes under one text. DescribeFileError joins the file name, the failed action and the cause
 * into two lines.
 */
#include "core/error.h"

#include <cerrno>
#include <system_error>

namespace kasumida {

std::string PathText(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    // The char8_t bytes are copied one for one into char, since std::string cannot be built from a
    // u8string directly.
    return {text.begin(), text.end()};
}

// The path is kept so that callers can read it back through Path().
FileNotFound::FileNotFound(const std::filesystem::path& path)
    : Error("ファイル「" + PathText(path) + "」が見つかりません。"), path_(path)
{
}

namespace {

// Several errno values share one text where the user's remedy is the same, as with the network
// failures.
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
    case ELOOP:
        return "シンボリックリンクが循環しているか、たどる段数が多すぎます。";
    case EMFILE:
    case ENFILE:
        return "開いているファイルが多すぎます。ほかのプログラムを終了してから、もう一度実行してください。";
    case EIO:
        return "ディスクの読み書き中にエラーが発生しました。";
    case EBUSY:
    case ETXTBSY:
        return "ファイルがほかのプログラムで使用中です。";
    case EEXIST:
        return "同じ名前のファイルがすでにあります。";
    case EINVAL:
        return "この場所では使えないファイル名か、この場所では行えない操作です。";
    case ENXIO:
    case ENODEV:
        return "装置が見つからないか、使える状態になっていません。";
    case EAGAIN:
        return "ファイルは一時的に使えません。しばらくしてから、もう一度実行してください。";
    case EXDEV:
        return "別のドライブをまたぐ操作はできません。";
    case ENOMEM:
        return "メモリが足りません。";
    case EMLINK:
        return "リンクまたはフォルダの数が上限に達しています。";
    case EOVERFLOW:
        return "ファイルが大きすぎて扱えません。";
    case EINTR:
        return "操作が中断されました。";
    case EOPNOTSUPP:
        return "この場所では、この操作は行えません。";
    case ESTALE:
        return "ファイルがほかの場所で入れ替えられたため、見失いました。もう一度実行してください。";
    case ENOTCONN:
    case ETIMEDOUT:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENETDOWN:
    case ENETUNREACH:
    case ECONNRESET:
    case ECONNREFUSED:
    case ECONNABORTED:
        return "ネットワーク上の場所に接続できません。";
    case EUCLEAN:
        return "ディスクのファイルシステムが壊れています。";
    default:
        // Still Japanese, with the system's own name for the error, which the
        // user can pass on when asking for help.
        return "予期しないエラーが発生しました（" + std::system_category().message(errorNumber) + "）。";
    }
}

}  // namespace

std::string DescribeFileError(const std::filesystem::path& path, FileAction action, int errorNumber)
{
    // Resolves the number to its text first, then formats it exactly as the string overload does.
    return DescribeFileError(path, action, Cause(errorNumber));
}

std::string DescribeFileError(const std::filesystem::path& path, FileAction action, std::string_view cause)
{
    // Each action supplies the closing bracket after the file name together with its verb.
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
    // The \r puts the cause on a second line, following Error's line rule.
    return "ファイル「" + PathText(path) + what + "\r" + std::string(cause);
}

}  // namespace kasumida
