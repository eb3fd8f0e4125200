#pragma once

#include <QString>

// The fixed texts the window shows. Lines in a message are separated by a
// single carriage return.
namespace kasumida::messages {

inline const QString kCaption = QStringLiteral("Kasumida（霞田）");
inline const QString kProgramTitle = QStringLiteral("KASUMIDA（霞田）");

inline const QString kSourceFilter = QStringLiteral(
    "土地利用データファイル (*.lus)|*.lus|"
    "国土数値情報 ﾀﾞｳﾝﾛｰﾄﾞﾃﾞｰﾀ (*.zip;*.dat;*.shp)|*.zip;*.dat;*.shp|"
    "すべてのﾌｧｲﾙ (*.*)|*.*");
// The place of the downloads' type in kSourceFilter, counted from 1.
inline constexpr int kDownloadsFilterIndex = 2;
inline const QString kBitmapFilter = QStringLiteral("Windows ﾋﾞｯﾄﾏｯﾌﾟ (*.bmp)|*.bmp");

inline const QString kUnsupportedFormat =
    QStringLiteral("このファイル形式はサポートしていません。\rファイルを指定しなおしてください。");
// Unified land-use files and zip archives that cannot be taken; each follows
// the path and a line break, and is followed by kChooseAgain.
inline const QString kChooseAgain = QStringLiteral("ファイルを指定しなおしてください。");
inline const QString kUnknownSurvey =
    QStringLiteral("この土地利用データ（データコード %1）は、土地利用の分類がわからないため変換できません。");
inline const QString kNoMeshes = QStringLiteral("このファイルには、変換できる1次メッシュのデータがありません。");
inline const QString kZipWithoutLandUse =
    QStringLiteral("このZIPファイルには、国土数値情報の土地利用データ（統一フォーマット、土地利用細分メッシュ、都市地域土地利用細分メッシュ、土地利用3次メッシュ）が入っていません。");
inline const QString kZipDamaged = QStringLiteral("このZIPファイルは壊れているため、読み込めません。");
inline const QString kZipUnsupported = QStringLiteral(
    "このZIPファイルの土地利用データは、暗号化されているか、対応していない方式で圧縮されているため、読み込めません。");
inline const QString kZipTooLarge =
    QStringLiteral("このZIPファイルの土地利用データは、大きすぎるため読み込めません（1 GiB まで）。");

// After the source's path in its label, for a download.
inline const QString kChosenMesh = QStringLiteral("　（1次メッシュ %1）");

inline const QString kDestinationTitle = QStringLiteral("変換先ファイル");
inline const QString kAlreadyExists = QStringLiteral("このファイルはすでに存在します。\r\r上書きしますか？");

inline const QString kConverting = QStringLiteral("変換中... : ");
inline const QString kSavingMap = QStringLiteral("ファイル保存中... :");
inline const QString kConvertedTitle = QStringLiteral("変換完了");
inline const QString kConverted = QStringLiteral("変換作業が完了しました。");
inline const QString kConvertedWithWarnings = QStringLiteral("読み込みで次のことがありました。");
inline const QString kSourcePrefix = QStringLiteral("変換元ファイル　");
inline const QString kDestinationPrefix = QStringLiteral("変換先ファイル　");
inline const QString kNoLusRecords = QStringLiteral(
    "このファイルには、変換できる3次メッシュのデータがありません。\r土地利用データファイルを指定しなおしてください。");
inline const QString kSourceNotFound =
    QStringLiteral("土地利用データファイルが見つかりません。ファイル名を再指定してください。");

inline const QString kLegendProposal = QStringLiteral("LUS-凡例.bmp");
// After the data code of a download's survey: "L03-51M-凡例.bmp".
inline const QString kLegendProposalSuffix = QStringLiteral("-凡例.bmp");
inline const QString kLegendFileTitle = QStringLiteral("凡例ファイル");
inline const QString kDrawingLegend = QStringLiteral("凡例作成中...");
inline const QString kSavingLegend = QStringLiteral("凡例ファイル保存中... :");
inline const QString kLegendWrittenTitle = QStringLiteral("凡例出力");
inline const QString kLegendWritten = QStringLiteral("凡例をファイル出力しました。");
inline const QString kLegendPrefix = QStringLiteral("出力先ファイル　");

inline const QString kHelpFile = QStringLiteral("Kasumida.hlp");

inline const QString kVersionTitle = QStringLiteral("バージョン情報");
inline const QString kVersionText = QStringLiteral(
    "Kasumida（霞田）\r"
    "\r"
    "1/10細分区画土地利用データ(FD版)→ビットマップ(BMP) データコンバータ\r"
    "Version 0.84\r"
    "\r"
    "作者: Kasumida 開発チーム\r"
    "\r"
    "本プログラムの著作権は Kasumida 開発チームが保有しています。\r"
    "Qt © The Qt Company Ltd. (GNU LGPL v3 のもとで使用しています)");

}  // namespace kasumida::messages
