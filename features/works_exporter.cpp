// The works export file.
#include "features/works_exporter.h"

#include "features/process_state.h"
#include "features/saved_file_name.h"
#include "features/window_roles.h"
#include "text/charset.h"

namespace trelvano {

// Turns the works list into a saved text file. The bytes come from the list's cells, the file name
// from the nickname slot, and the host's write result decides the message shown. ListUserWorks
// fills both the list and the slot, so the export reflects the last listing. Cells are appended as
// the list returns them; only the literals here are converted to GBK.
ByteBuffer UserWorksExportBytes(UiHost& ui) {
    Text text = Utf8ToGbk("序列号---标题---网址---评论数---点赞量---转发量---时长\r\n");
    const int rows = ui.ListRowCount(kUserWorksList);
    for (int row = 0; row < rows; ++row) {
        // The heading line above names the columns in WorksColumn order, so the two must change
        // together.
        for (int column = 0; column < WorksColumn::Count; ++column) {
            if (column > 0) {
                text += "---";
            }
            text += ui.ListGetCell(kUserWorksList, row, column);
        }
        text += "\r\n";
    }
    return ToBytes(text);
}

Text NicknameFileName(const Text& nickname, const std::string& extension) {
    // The name helpers get UTF-8, so the GBK nickname is converted on the way in and the finished
    // name on the way out.
    return Utf8ToGbk(CandidateFileName(SafeFileStem(GbkToUtf8(nickname)), "", extension, 0));
}

Text ExportFileName(const Text& nickname) {
    return NicknameFileName(nickname, ".txt");
}

void ReportExportOutcome(UiHost& ui, const Text& fileName, const FileWriteResult& written) {
    if (written.ok) {
        ui.ShowMessage(Utf8ToGbk("导出完成"));
    } else {
        ui.ShowMessage(Utf8ToGbk("导出失败：") + fileName + Utf8ToGbk("（") + written.reason +
                       Utf8ToGbk("）"));
    }
}

void ExportUserWorks(UiHost& ui) {
    const ByteBuffer bytes = UserWorksExportBytes(ui);
    const Text fileName = ExportFileName(Slots().UserNickname);
    ReportExportOutcome(ui, fileName, ui.WriteFileBytes(fileName, bytes));
}

}  // namespace trelvano
