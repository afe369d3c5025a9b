// Writing the user works list as CSV.
#include "features/lists/works_csv.h"

#include <algorithm>
#include <string_view>

#include "features/lists/works_exporter.h"
#include "features/ui/window_roles.h"
#include "text/charset.h"

namespace trelvano {
namespace {

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

// ";" too: spreadsheets in locales whose decimal mark is a comma split CSV on ";", where an
// unquoted "x;=cmd" would give a cell starting like a formula.
bool NeedsQuotes(const std::string& field) {
    return field.find_first_of(",;\"\r\n") != std::string::npos;
}

bool StartsLikeFormula(char c) {
    return std::string_view("=+-@\t\r").find(c) != std::string_view::npos;
}

// Spreadsheet programs evaluate a cell that starts like a formula; every cell is the service's
// text, which anyone can shape. A spreadsheet that splits on ";" starts a cell after every ";"
// of the text, and one that misses the quotes a record after every line end, so what follows
// those is defused too.
std::string DefusedFormula(const std::string& text) {
    std::string defused;
    bool cellStart = true;
    for (const char c : text) {
        if (cellStart && StartsLikeFormula(c)) {
            defused += '\'';
        }
        defused += c;
        cellStart = c == ';' || c == '\r' || c == '\n';
    }
    return defused;
}

bool PlainInteger(std::string_view text) {
    if (text.starts_with('-')) {
        text.remove_prefix(1);
    }
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A count or length column: a plain integer (negative ones too) stays a number to sort by.
std::string NumberCell(const std::string& text) {
    return PlainInteger(text) ? text : DefusedFormula(text);
}

}  // namespace

std::string CsvRecord(const std::vector<std::string>& utf8Fields) {
    std::string record;
    for (std::size_t i = 0; i < utf8Fields.size(); ++i) {
        if (i > 0) {
            record += ',';
        }
        const std::string& field = utf8Fields[i];
        if (!NeedsQuotes(field)) {
            record += field;
            continue;
        }
        record += '"';
        for (char c : field) {
            record += c == '"' ? std::string("\"\"") : std::string(1, c);
        }
        record += '"';
    }
    return record + "\r\n";
}

ByteBuffer UserWorksCsvBytes(UiHost& ui) {
    std::string csv = kByteOrderMark;
    csv += CsvRecord({"序号", "视频标题", "评论数", "点赞量", "转发量", "时长", "链接"});
    const int rows = ui.ListRowCount(kUserWorksList);
    for (int row = 0; row < rows; ++row) {
        auto cell = [&ui, row](int column) {
            return GbkToUtf8(ui.ListGetCell(kUserWorksList, row, column));
        };
        csv += CsvRecord(
            {NumberCell(cell(WorksColumn::Number)), DefusedFormula(cell(WorksColumn::Title)),
             NumberCell(cell(WorksColumn::Comments)), NumberCell(cell(WorksColumn::Likes)),
             NumberCell(cell(WorksColumn::Shares)), NumberCell(cell(WorksColumn::Length)),
             DefusedFormula(cell(WorksColumn::Link))});
    }
    return ToBytes(csv);
}

Text CsvFileName(const Text& nickname) {
    return NicknameFileName(nickname, ".csv");
}

void ExportUserWorksCsv(UiHost& ui, const Text& nickname) {
    const Text fileName = ui.ChooseSaveFileName(CsvFileName(nickname));
    if (fileName.empty()) {
        return;
    }
    // The rows are read on the window's thread; the write goes to a background thread.
    ui.StartBackgroundThread([&ui, fileName, bytes = UserWorksCsvBytes(ui)] {
        ReportExportOutcome(ui, fileName, ui.WriteFileBytes(fileName, bytes));
    });
}

}  // namespace trelvano
