// "导出为 CSV…": the user works list as a spreadsheet file, UTF-8 with a byte-order mark so that
// spreadsheet programs read the Chinese, RFC 4180 quoting, one header row and one row per work.
#pragma once

#include <string>
#include <vector>

#include "features/ui/ui_host.h"

namespace trelvano {

// One record: a field holding a comma, a semicolon, a quote, CR or LF is quoted with its quotes
// doubled;
// CR LF ends the record.
std::string CsvRecord(const std::vector<std::string>& utf8Fields);

// The file's bytes: byte-order mark, the header row (序号, 视频标题, 评论数, 点赞量, 转发量, 时长,
// 链接), then the rows of kUserWorksList. A cell that a spreadsheet would take for a formula (it
// starts with =, +, -, @, a tab or CR) gets a leading "'", in every column, and so does what
// follows a ";", CR or LF inside a cell, where a spreadsheet splitting on ";" starts a cell; only
// a plain integer ("-?[0-9]+") in the number, count and length columns stays as it is.
ByteBuffer UserWorksCsvBytes(UiHost& ui);

// "<nickname>.csv", the nickname made safe as a file name ("未命名.csv" when nothing is left).
Text CsvFileName(const Text& nickname);

// Asks where to save (the documents folder and CsvFileName(nickname) offered), writes the file
// atomically on a background thread and says how it went, as the text export does. The dialog has
// asked before replacing a file, so a chosen name is written over.
void ExportUserWorksCsv(UiHost& ui, const Text& nickname);

}  // namespace trelvano
