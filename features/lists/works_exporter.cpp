// The works export file.
#include "features/lists/works_exporter.h"

#include <cerrno>
#include <string_view>
#include <system_error>

#include "features/files/atomic_file.h"
#include "features/saving/saved_file_name.h"
#include "features/ui/window_roles.h"
#include "text/charset.h"

namespace trelvano {

namespace {

// Names tried before the folder counts as full of namesakes.
constexpr int kNameAttempts = 100;

// Serves as the heading and as the mark by which IsEarlierExport knows the program's own files. If
// the wording changes, files written with the old line count as foreign and are no longer
// replaced.
Text FirstLine() {
    return Utf8ToGbk("序列号---标题---网址---评论数---点赞量---转发量---时长\r\n");
}

// An earlier export: a regular file that starts with the export's own first line.
bool IsEarlierExport(const std::string& path) {
    std::string bytes;
    int error = 0;
    // A file that can't be read counts as foreign, so a doubtful file is kept and the export moves
    // on to another name.
    return ReadSmallFile(path, bytes, error) && bytes.starts_with(FirstLine());
}

// The codes are errno values such as EEXIST, which is what the generic category describes.
std::string ErrorText(int error) {
    return std::generic_category().message(error);
}

}  // namespace

ByteBuffer UserWorksExportBytes(UiHost& ui) {
    Text text = FirstLine();
    const int rows = ui.ListRowCount(kUserWorksList);
    for (int row = 0; row < rows; ++row) {
        // Cells are written in column index order, so the headings in FirstLine have to stay in
        // the order of WorksColumn.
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

// The name is built in UTF-8 and turned back into GBK for the window. Attempt 0 asks for the plain
// name, without a number.
Text NicknameFileName(const Text& nickname, const std::string& extension) {
    return Utf8ToGbk(CandidateFileName(SafeFileStem(GbkToUtf8(nickname)), "", extension, 0));
}

Text ExportFileName(const Text& nickname) {
    return NicknameFileName(nickname, ".txt");
}

void ReportExportOutcome(UiHost& ui, const Text& fileName, const FileWriteResult& written,
                         const Text& wantedName) {
    // Only a caller that passes `wantedName` can get this message: with "a.txt" wanted and "a
    // (2).txt" written, both names are shown. The CSV export leaves it empty and gets the short
    // form.
    if (written.ok && !wantedName.empty() && wantedName != fileName) {
        ui.ShowMessage(Utf8ToGbk("导出完成：") + fileName + Utf8ToGbk("（已有同名的文件 ") +
                       wantedName + Utf8ToGbk("，没有覆盖它）"));
    } else if (written.ok) {
        ui.ShowMessage(Utf8ToGbk("导出完成"));
    } else {
        ui.ShowMessage(Utf8ToGbk("导出失败：") + fileName + Utf8ToGbk("（") + written.reason +
                       Utf8ToGbk("）"));
    }
}

ExportWritten WriteUserWorksExport(const std::string& folder, const Text& nickname,
                                   const ByteBuffer& bytes) {
    const std::string stem = SafeFileStem(GbkToUtf8(nickname));
    const std::string_view content(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // Starting with EEXIST lets the loop begin; from then on the value means "this name is taken,
    // try the next".
    int error = EEXIST;
    for (int attempt = 0; attempt < kNameAttempts && error == EEXIST; ++attempt) {
        const std::string name = CandidateFileName(stem, "", ".txt", attempt);
        std::string path = folder;
        path.append("/").append(name);
        // Creating comes first and replacing only follows an EEXIST for a file that
        // IsEarlierExport recognises. With a foreign "a.txt" in the folder, `error` stays EEXIST
        // and the next attempt tries "a (2).txt".
        error = CreateFileAtomically(path, content);
        if (error == EEXIST && IsEarlierExport(path)) {
            error = ReplaceFileAtomically(path, content);
        }
        // Success and every failure other than a taken name end the search here; a full disk, for
        // example, would not be cured by another name.
        if (error != EEXIST) {
            return {Utf8ToGbk(name),
                    {error == 0, error == 0 ? Text() : Utf8ToGbk(ErrorText(error))}};
        }
    }
    // Reached when all kNameAttempts names were taken; the failure is reported under the plain
    // name, with the text for EEXIST.
    return {ExportFileName(nickname), {false, Utf8ToGbk(ErrorText(error))}};
}

void ExportUserWorks(UiHost& ui, const Text& nickname, const std::string& folder) {
    // The rows are read here, on the window's thread; the disk is left to a background thread.
    ByteBuffer bytes = UserWorksExportBytes(ui);
    // The bytes are moved into the task, and folder and nickname are copied, because this function
    // returns before the write is done. `ui` is held by reference and has to outlive the thread.
    ui.StartBackgroundThread([&ui, folder, bytes = std::move(bytes), nickname] {
        const ExportWritten export_ = WriteUserWorksExport(folder, nickname, bytes);
        ReportExportOutcome(ui, export_.fileName, export_.written, ExportFileName(nickname));
    });
}

}  // namespace trelvano
