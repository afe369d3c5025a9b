// Saves the user works list as a GBK text file named after the user.
#pragma once

#include "features/ui_host.h"

namespace trelvano {

// The export's bytes: the fixed first line, then one line per row of 超级列表框3 with its seven
// cells joined by "---"; CR LF after every line; GBK without byte-order mark.
ByteBuffer UserWorksExportBytes(UiHost& ui);

// A file name for a user's nickname (GBK) and an extension (".txt"): the nickname made safe as a
// saved media title is, one name in one folder with nothing hidden or line-breaking about it,
// "未命名" when nothing is left of it.
Text NicknameFileName(const Text& nickname, const std::string& extension);

// "<nickname>.txt" as NicknameFileName makes it: the file lands in the working directory.
Text ExportFileName(const Text& nickname);

// Says how an export's write went: "导出完成", or "导出失败：<file>（<reason>）".
void ReportExportOutcome(UiHost& ui, const Text& fileName, const FileWriteResult& written);

// 按钮5 "保存": writes the export and says whether it worked.
void ExportUserWorks(UiHost& ui);

}  // namespace trelvano
