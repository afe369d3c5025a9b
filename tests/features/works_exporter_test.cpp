// The works export: bytes, file name and the outcome message.
#include "features/works_exporter.h"

#include <gtest/gtest.h>

#include "features/process_state.h"
#include "features/window_roles.h"
#include "tests/features/service_environment.h"

namespace trelvano::testing {
namespace {

class ExportTest : public FeatureTest {
  protected:
    Text Header() { return G("序列号---标题---网址---评论数---点赞量---转发量---时长\r\n"); }
};

TEST_F(ExportTest, EmptyListGivesTheFixedFirstLineOnly) {
    ExportUserWorks(ui);
    ASSERT_EQ(ui.writtenFiles.count(".txt"), 1u);  // no listing yet: the nickname is empty
    EXPECT_EQ(ui.writtenFiles[".txt"], ToBytes(Header()));
    EXPECT_EQ(ui.messages, std::vector<Text>{G("导出完成")});
}

TEST_F(ExportTest, EveryRowBecomesOneLineOfSevenCells) {
    Slots().UserNickname = G("小鱼");
    ui.lists[kUserWorksList] = {
        {"1", G("第一条"), "https://www.douyin.com/video/1", "10", "20", "3", "15000"},
        {"2", G("带---分隔\r\n换行"), "https://www.douyin.com/video/2", "", "", "", ""},
        {"3"}};  // missing cells are written empty
    ExportUserWorks(ui);

    const Text expected = Header() + "1---" + G("第一条") +
                          "---https://www.douyin.com/video/1---10---20---3---15000\r\n" + "2---" +
                          G("带---分隔\r\n换行") +
                          "---https://www.douyin.com/video/2------------\r\n" +
                          "3------------------\r\n";
    EXPECT_EQ(ui.writtenFiles[G("小鱼.txt")], ToBytes(expected));
}

TEST(ExportFileNameTest, SlashAndNulNeverLeaveTheWorkingDirectory) {
    EXPECT_EQ(ExportFileName("abc"), "abc.txt");
    EXPECT_EQ(ExportFileName("../../etc/passwd"), ".._.._etc_passwd.txt");
    EXPECT_EQ(ExportFileName(std::string("a\0b", 3)), "a_b.txt");
    EXPECT_EQ(ExportFileName(""), ".txt");
}

TEST_F(ExportTest, FailedWriteIsReportedWithNameAndReason) {
    Slots().UserNickname = "user";
    ui.failWritesWith = "Permission denied";
    ExportUserWorks(ui);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0], G("导出失败：user.txt（Permission denied）"));
}

}  // namespace
}  // namespace trelvano::testing
