// The works list as CSV: quoting, the byte-order mark, the header, what Python's csv module reads
// back, the offered file name and the outcome messages.
#include "features/lists/works_csv.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

#include "features/ui/window_roles.h"
#include "tests/features/service_environment.h"
#include "tests/support/deferring_ui_host.h"
#include "tests/support/temp_folder.h"
#include "text/charset.h"

namespace trelvano::testing {
namespace {

using Records = std::vector<std::vector<std::string>>;

// A stream from popen must be closed with pclose, which also waits for the child process. This
// deleter covers early exits such as an exception; on the normal path ReadWithPython releases the
// pipe and closes it itself to get the exit status.
struct PipeCloser {
    void operator()(FILE* pipe) const { pclose(pipe); }
};

// Reads two digits per byte, so "312c32" becomes "1,2". An odd last digit is dropped, and text
// that is not hex makes stoi throw.
std::string FromHex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// The records Python's csv module reads from `bytes`; nullopt when it refused the file.
std::optional<Records> ReadWithPython(const std::string& bytes, char delimiter = ',') {
    TempFolder folder;
    const std::string file = folder.path() + "/works.csv";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // Python opens the file. Binary mode keeps CR and LF as given.
    std::ofstream(file, std::ios::binary) << bytes;
    // The single quotes keep the shell from taking a ";" delimiter as the end of the command.
    // Error output is merged into the pipe so that the failure message below can show it.
    const std::string command = "python3 " TRELVANO_TESTS_DIR "/features/read_csv.py '" + file +
                                "' '" + std::string(1, delimiter) + "' 2>&1";
    std::unique_ptr<FILE, PipeCloser> pipe(popen(command.c_str(), "r"));
    if (!pipe) {
        return std::nullopt;
    }
    std::string output;
    char buffer[4096];
    while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe.get())) {
        output.append(buffer, got);
    }
    // The pipe is released first, or PipeCloser would close it a second time. A non-zero status
    // means the script failed, and its output then is an error text, not records.
    if (pclose(pipe.release()) != 0) {
        ADD_FAILURE() << "python3 read_csv.py: " << output;
        return std::nullopt;
    }
    Records records;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        // Each output line is one record and each blank-separated word one field. A word starts
        // with a mark character before the hex digits, which substr(1) drops; without it an empty
        // cell would be no word at all and vanish from the record.
        std::vector<std::string>& record = records.emplace_back();
        std::istringstream fields(line);
        for (std::string field; fields >> field;) {
            record.push_back(FromHex(field.substr(1)));
        }
    }
    return records;
}

// In UTF-8, as in the file. The link comes last here, though the list holds it in third place.
const std::vector<std::string> kHeader = {"序号",   "视频标题", "评论数", "点赞量",
                                          "转发量", "时长",     "链接"};

// A comma, a double quote or a line break, even a lone LF, puts the cell in quotes, and inner
// quotes are doubled. Blanks at either end need none. The record ends in CR LF.
TEST(CsvRecordTest, QuotesOnlyWhatNeedsIt) {
    EXPECT_EQ(CsvRecord({"1", "plain", ""}), "1,plain,\r\n");
    EXPECT_EQ(CsvRecord({"a,b"}), "\"a,b\"\r\n");
    EXPECT_EQ(CsvRecord({"say \"hi\""}), "\"say \"\"hi\"\"\"\r\n");
    EXPECT_EQ(CsvRecord({"two\r\nlines", "lf\nonly"}), "\"two\r\nlines\",\"lf\nonly\"\r\n");
    EXPECT_EQ(CsvRecord({" blanks kept "}), " blanks kept \r\n");
}

TEST(CsvRecordTest, AnyUtf8RoundTripsThroughPython) {
    const Records written = {
        {"引号\"在\"中间", "逗号,和，全角", "CR LF\r\n换行", "LF\n", "CR\r"},
        {"emoji 😀🎉", "\"\"", ",", "", "结尾 "},
    };
    // CsvRecord writes no byte-order mark, so the test adds it once in front. The expected records
    // do not contain it: the reader has to take it off.
    std::string csv = "\xEF\xBB\xBF";
    for (const auto& record : written) {
        csv += CsvRecord(record);
    }
    EXPECT_EQ(ReadWithPython(csv), written);
}

class WorksCsvTest : public FeatureTest {};

// The third row has a single cell; the six missing ones must come back as empty fields, not as a
// shorter record. The cells are GBK in the list and UTF-8 in the file.
TEST_F(WorksCsvTest, ListRowsBecomeRecordsInTheHeaderOrder) {
    ui.lists[kUserWorksList] = {
        {"1", G("标题, 带\"引号\"\r\n和换行 們"), "https://www.douyin.com/video/1", "10", "20", "3",
         "15000"},
        {"2", G("=HYPERLINK(\"http://x\")"), "https://www.douyin.com/video/2", "", "", "", ""},
        {"3"}};
    const ByteBuffer bytes = UserWorksCsvBytes(ui);
    const std::string csv(bytes.begin(), bytes.end());
    ASSERT_TRUE(
        csv.starts_with("\xEF\xBB\xBF"
                        "序号,视频标题,评论数,点赞量,转发量,时长,链接\r\n"));

    const Records expected = {
        kHeader,
        {"1", "标题, 带\"引号\"\r\n和换行 們", "10", "20", "3", "15000",
         "https://www.douyin.com/video/1"},
        // A title that would be a formula stays text.
        {"2", "'=HYPERLINK(\"http://x\")", "", "", "", "", "https://www.douyin.com/video/2"},
        {"3", "", "", "", "", "", ""}};
    EXPECT_EQ(ReadWithPython(csv), expected);
}

// A cell that starts with "=", "+", "-", "@", tab or CR gets an apostrophe in front. In the number
// columns a plain integer such as -12 or -0 is left alone, but the title -5 is text and is marked.
// "12-" starts with a digit and passes. The link "\r=1" gets two marks, one before the CR and one
// after it, because a line break starts a new cell.
TEST_F(WorksCsvTest, FormulasAreDefusedInEveryColumnAndOnlyPlainIntegersPass) {
    // List columns: number, title, link, comments, likes, shares, length.
    ui.lists[kUserWorksList] = {
        {"=1+1", "@SUM(1+1)", "=HYPERLINK(\"http://x\")", "+cmd|' /C calc'!A0", "-2+3", "@SUM(1+1)",
         "\t=1"},
        {"7", "-5", "https://www.douyin.com/video/7", "-12", "0", "-0", "15000"},
        {"8", "t", "\r=1", "-", "--1", "12-", "+5"}};
    const ByteBuffer bytes = UserWorksCsvBytes(ui);
    const std::string csv(bytes.begin(), bytes.end());
    const std::string header =
        "\xEF\xBB\xBF"
        "序号,视频标题,评论数,点赞量,转发量,时长,链接\r\n";
    EXPECT_EQ(csv, header +
                       "'=1+1,'@SUM(1+1),'+cmd|' /C calc'!A0,'-2+3,'@SUM(1+1),'\t=1,"
                       "\"'=HYPERLINK(\"\"http://x\"\")\"\r\n"
                       "7,'-5,-12,0,-0,15000,https://www.douyin.com/video/7\r\n"
                       "8,t,'-,'--1,12-,'+5,\"'\r'=1\"\r\n");
}

// Spreadsheets in locales with a decimal comma split the file on ";" and take quotes only at the
// start of a cell: a cell of theirs starts after every ";" and every line end.
TEST_F(WorksCsvTest, ACellReadOnSemicolonsNeverStartsLikeAFormula) {
    // Marks belong after each ";" and line break inside a cell, not just at its start. In ";\t=1"
    // the cell after the ";" starts with the tab, so one apostrophe goes before the tab and the
    // "=" behind it needs none.
    ui.lists[kUserWorksList] = {
        {"1", G("x;=cmd|' /C calc'!A0"), "https://www.douyin.com/video/1;+1", "10", "20", "3",
         "15000"},
        {"2", G("a;b\n@SUM(1+1)"), "https://www.douyin.com/video/2", "-1;-2", "", "", ";\t=1"}};
    const ByteBuffer bytes = UserWorksCsvBytes(ui);
    const std::string csv(bytes.begin(), bytes.end());
    // Every cell holding ";" is quoted, so that a comma reader keeps it whole.
    EXPECT_NE(csv.find("\"x;'=cmd|' /C calc'!A0\""), std::string::npos) << csv;
    EXPECT_NE(csv.find("\"https://www.douyin.com/video/1;'+1\""), std::string::npos) << csv;
    const std::optional<Records> byComma = ReadWithPython(csv);
    ASSERT_TRUE(byComma.has_value());
    // The header and two rows: the line break inside the second title must not split its record
    // for a comma reader.
    ASSERT_EQ(byComma->size(), 3u);
    EXPECT_EQ((*byComma)[1][1], "x;'=cmd|' /C calc'!A0");
    EXPECT_EQ((*byComma)[2][1], "a;b\n'@SUM(1+1)");
    EXPECT_EQ((*byComma)[2][5], ";'\t=1");

    // Read this way, a quote in mid-cell is plain text, so the LF in the second title ends a
    // record and "'@SUM(1+1)" opens the next.
    const std::optional<Records> bySemicolon = ReadWithPython(csv, ';');
    ASSERT_TRUE(bySemicolon.has_value());
    std::size_t cells = 0;
    for (const std::vector<std::string>& record : *bySemicolon) {
        for (const std::string& cell : record) {
            ++cells;
            // The empty check comes first because front() on an empty string is undefined.
            EXPECT_TRUE(cell.empty() ||
                        std::string_view("=+-@\t\r").find(cell.front()) == std::string_view::npos)
                << cell;
        }
    }
    // The loop alone would also pass on a result without any cells.
    EXPECT_GT(cells, 7u);  // the ";" did split the records
}

TEST_F(WorksCsvTest, EmptyListGivesTheHeaderAlone) {
    const ByteBuffer bytes = UserWorksCsvBytes(ui);
    EXPECT_EQ(ReadWithPython(std::string(bytes.begin(), bytes.end())), Records{kHeader});
}

// Slashes, backslashes and colons become "_", then leading dots go: "../../etc/passwd" turns into
// ".._.._etc_passwd" and ends as "_.._etc_passwd". A name with nothing left falls back to a fixed
// one. The 255 bytes, the usual limit for one file name on Linux, include the ".csv".
TEST(CsvFileNameTest, NicknameBecomesASafeName) {
    EXPECT_EQ(CsvFileName(Utf8ToGbk("小鱼的日常")), Utf8ToGbk("小鱼的日常.csv"));
    EXPECT_EQ(CsvFileName("../../etc/passwd"), "_.._etc_passwd.csv");
    EXPECT_EQ(CsvFileName("a/b\\c:d"), "a_b_c_d.csv");
    EXPECT_EQ(CsvFileName(".."), Utf8ToGbk("未命名.csv"));
    EXPECT_EQ(CsvFileName(""), Utf8ToGbk("未命名.csv"));
    EXPECT_LE(CsvFileName(std::string(400, 'n')).size(), 255u);
}

// Three exports on one host: cancelled, written, failed. The host keeps its records between them,
// so the last step looks at messages.back().
TEST_F(WorksCsvTest, ExportOffersTheNicknameWritesAndSaysHowItWent) {
    const Text nickname = G("小鱼/的日常");
    ui.lists[kUserWorksList] = {{"1", G("第一条"), "https://www.douyin.com/video/1"}};

    // saveFileAnswer is still empty, which stands for a cancelled dialog: a name was offered, but
    // nothing is written and no message appears.
    ExportUserWorksCsv(ui, nickname);  // the dialog was cancelled
    EXPECT_EQ(ui.offeredSaveNames, std::vector<Text>{G("小鱼_的日常.csv")});
    EXPECT_TRUE(ui.writtenFiles.empty());
    EXPECT_TRUE(ui.messages.empty());

    ui.saveFileAnswer = G("/home/u/文档/作品.csv");
    ExportUserWorksCsv(ui, nickname);
    EXPECT_EQ(ui.writtenFiles.at(G("/home/u/文档/作品.csv")), UserWorksCsvBytes(ui));
    EXPECT_EQ(ui.messages, std::vector<Text>{G("导出完成")});

    // The failure message must carry both the chosen path and the reason given by the write.
    ui.failWritesWith = "No space left on device";
    ExportUserWorksCsv(ui, nickname);
    EXPECT_EQ(ui.messages.back(), G("导出失败：/home/u/文档/作品.csv（No space left on device）"));
}

// The deferring host holds the write back until the test runs it, which makes the state between
// reading the rows and writing the file visible.
TEST_F(WorksCsvTest, TheFileIsWrittenOffTheCallingThread) {
    DeferringUiHost host;
    host.lists[kUserWorksList] = {{"1", G("第一条"), "https://www.douyin.com/video/1"}};
    host.saveFileAnswer = G("/home/u/作品.csv");
    ExportUserWorksCsv(host, G("作品"));
    // The dialog and the rows belong to the window's thread; the write does not.
    EXPECT_EQ(host.offeredSaveNames.size(), 1u);
    EXPECT_TRUE(host.writtenFiles.empty());
    ASSERT_EQ(host.Deferred(), 1u);
    // Taken before the list is cleared; afterwards the same call would give the header alone, and
    // the comparison below would no longer show that the export kept its own rows.
    const ByteBuffer bytes = UserWorksCsvBytes(host);
    host.lists[kUserWorksList].clear();  // the rows were read before the hand-over
    EXPECT_NE(host.RunDeferredOnAnotherThread(), std::this_thread::get_id());
    EXPECT_EQ(host.writtenFiles.at(G("/home/u/作品.csv")), bytes);
    EXPECT_EQ(host.messages, std::vector<Text>{G("导出完成")});
}

}  // namespace
}  // namespace trelvano::testing
