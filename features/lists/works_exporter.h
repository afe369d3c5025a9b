// Saves the user works list as a GBK text file named after the user.
#pragma once

#include "features/ui/ui_host.h"

namespace trelvano {

// The export's bytes: the fixed first line, then one line per row of kUserWorksList with its seven
// cells joined by "---"; CR LF after every line; GBK without byte-order mark.
ByteBuffer UserWorksExportBytes(UiHost& ui);

// A file name for a user's nickname (GBK) and an extension (".txt"): the nickname made safe as a
// saved media title is, one name in one folder with nothing hidden or line-breaking about it,
// "未命名" when nothing is left of it.
Text NicknameFileName(const Text& nickname, const std::string& extension);

// "<nickname>.txt" as NicknameFileName makes it: the file lands in the working directory.
Text ExportFileName(const Text& nickname);

// Says how an export's write went: "导出完成", or "导出失败：<file>（<reason>）". When the file
// went under another name than `wantedName` (given and not the same), the message names it:
// "导出完成：<file>（已有同名的文件 <wanted>，没有覆盖它）".
void ReportExportOutcome(UiHost& ui, const Text& fileName, const FileWriteResult& written,
                         const Text& wantedName = {});

// Where an export went.
struct ExportWritten {
    Text fileName;  // GBK, inside the folder
    FileWriteResult written;
};

// Writes the export into `folder` (UTF-8) as ExportFileName(nickname). A file there that the
// program did not write (one that does not start with the export's first line) is never
// replaced, since the nickname is the listed account's own choice: the next free name
// "<nickname> (2).txt", "(3)"... is taken instead. An earlier export is replaced.
ExportWritten WriteUserWorksExport(const std::string& folder, const Text& nickname,
                                   const ByteBuffer& bytes);

// "保存": writes the export of `nickname`'s works into `folder` (the working directory unless
// told) on a background thread, and says whether it worked.
void ExportUserWorks(UiHost& ui, const Text& nickname, const std::string& folder = ".");

}  // namespace trelvano
