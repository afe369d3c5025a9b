// The works export: bytes, file name, what it never writes over, the thread that writes it and
// the outcome message.
#include "features/lists/works_exporter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "features/ui/window_roles.h"
#include "tests/features/service_environment.h"
#include "tests/support/deferring_ui_host.h"
#include "tests/support/saved_files.h"
#include "tests/support/temp_folder.h"
#include "text/charset.h"

namespace trelvano::testing {
namespace {

class ExportTest : public FeatureTest {
  protected:
    void SetUp() override {
        FeatureTest::SetUp();
        ASSERT_FALSE(folder.path().empty());
    }
    Text Header() { return G("序列号---标题---网址---评论数---点赞量---转发量---时长\r\n"); }
    // The file of that name (UTF-8) in the folder.
    std::string FileIn(const std::string& name) const {
        return ReadWholeFile(folder.path() + "/" + name);
    }

    TempFolder folder;
};

TEST_F(ExportTest, EmptyListGivesTheFixedFirstLineOnly) {
    ExportUserWorks(ui, Text(), folder.path());
    // No listing yet: the nickname is empty, and the file is not a hidden ".txt".
    EXPECT_EQ(NamesIn(folder.path()), std::vector<std::string>{"未命名.txt"});
    EXPECT_EQ(FileIn("未命名.txt"), Header());
    EXPECT_EQ(ui.messages, std::vector<Text>{G("导出完成")});
}

TEST_F(ExportTest, EveryRowBecomesOneLineOfSevenCells) {
    const Text nickname = G("小鱼");
    ui.lists[kUserWorksList] = {
        {"1", G("第一条"), "https://www.douyin.com/video/1", "10", "20", "3", "15000"},
        {"2", G("带---分隔\r\n换行"), "https://www.douyin.com/video/2", "", "", "", ""},
        {"3"}};  // missing cells are written empty
    ExportUserWorks(ui, nickname, folder.path());

    const Text expected = Header() + "1---" + G("第一条") +
                          "---https://www.douyin.com/video/1---10---20---3---15000\r\n" + "2---" +
                          G("带---分隔\r\n换行") +
                          "---https://www.douyin.com/video/2------------\r\n" +
                          "3------------------\r\n";
    EXPECT_EQ(FileIn("小鱼.txt"), expected);
}

// The nickname is the listed account's own choice: it must not pick a file of the person's to
// write over. An earlier export is the program's own and is replaced.
TEST_F(ExportTest, AFileTheProgramDidNotWriteIsKeptAndTheNextFreeNameTaken) {
    Text nickname = G("小鱼");
    ui.lists[kUserWorksList] = {{"1", G("第一条"), "https://www.douyin.com/video/1"}};
    std::ofstream(folder.path() + "/小鱼.txt") << "the person's own notes";
    ExportUserWorks(ui, nickname, folder.path());
    EXPECT_EQ(FileIn("小鱼.txt"), "the person's own notes");
    EXPECT_TRUE(FileIn("小鱼 (2).txt").starts_with(Header()));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(GbkToUtf8(ui.messages[0]),
              "导出完成：小鱼 (2).txt（已有同名的文件 小鱼.txt，没有覆盖它）");

    // Exported again: the earlier export is replaced, no third file.
    ui.lists[kUserWorksList].push_back({"2", G("第二条"), "https://www.douyin.com/video/2"});
    ExportUserWorks(ui, nickname, folder.path());
    EXPECT_EQ(NamesIn(folder.path()), (std::vector<std::string>{"小鱼 (2).txt", "小鱼.txt"}));
    EXPECT_NE(FileIn("小鱼 (2).txt").find(G("第二条")), std::string::npos);

    // A link there is not followed, even to an earlier export.
    nickname = "link";
    ASSERT_EQ(
        ::symlink((folder.path() + "/小鱼 (2).txt").c_str(), (folder.path() + "/link.txt").c_str()),
        0);
    const std::string before = FileIn("小鱼 (2).txt");
    ExportUserWorks(ui, nickname, folder.path());
    EXPECT_EQ(FileIn("小鱼 (2).txt"), before);
    EXPECT_TRUE(std::filesystem::is_symlink(folder.path() + "/link.txt"));
    EXPECT_TRUE(FileIn("link (2).txt").starts_with(Header()));
}

TEST_F(ExportTest, TheFileIsWrittenOffTheCallingThread) {
    DeferringUiHost host;
    const Text nickname = "user";
    host.lists[kUserWorksList] = {{"1", G("第一条"), "https://www.douyin.com/video/1"}};
    ExportUserWorks(host, nickname, folder.path());
    // Back on the window's thread: the rows are read, nothing is on disk yet.
    EXPECT_TRUE(NamesIn(folder.path()).empty());
    EXPECT_TRUE(host.messages.empty());
    ASSERT_EQ(host.Deferred(), 1u);
    EXPECT_NE(host.RunDeferredOnAnotherThread(), std::this_thread::get_id());
    EXPECT_EQ(NamesIn(folder.path()), std::vector<std::string>{"user.txt"});
    EXPECT_EQ(host.messages, std::vector<Text>{G("导出完成")});
}

TEST(ExportFileNameTest, NicknameBecomesOneVisibleNameInTheWorkingDirectory) {
    EXPECT_EQ(ExportFileName("abc"), "abc.txt");
    EXPECT_EQ(ExportFileName(G("小鱼的日常")), G("小鱼的日常.txt"));
    EXPECT_EQ(ExportFileName("../../etc/passwd"), "_.._etc_passwd.txt");
    EXPECT_EQ(ExportFileName(std::string("a\0b", 3)), "a_b.txt");
    EXPECT_EQ(ExportFileName("a\r\nb\tc"), "a__b_c.txt");
    EXPECT_EQ(ExportFileName("a\\b:c*d"), "a_b_c_d.txt");
    EXPECT_EQ(ExportFileName(".hidden"), "hidden.txt");
    EXPECT_EQ(ExportFileName(""), G("未命名.txt"));
    EXPECT_EQ(ExportFileName(" . "), G("未命名.txt"));
    EXPECT_LE(ExportFileName(std::string(400, 'n')).size(), 255u);
}

TEST_F(ExportTest, FailedWriteIsReportedWithNameAndReason) {
    const Text nickname = "user";
    ExportUserWorks(ui, nickname, folder.path() + "/missing");
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0], G("导出失败：user.txt（No such file or directory）"));
}

}  // namespace
}  // namespace trelvano::testing
