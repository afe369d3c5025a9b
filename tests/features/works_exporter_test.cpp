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
    // No listing yet: the nickname is empty, and the file is not a hidden ".txt".
    ASSERT_EQ(ui.writtenFiles.size(), 1u);
    EXPECT_EQ(ui.writtenFiles[G("未命名.txt")], ToBytes(Header()));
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
    Slots().UserNickname = "user";
    ui.failWritesWith = "Permission denied";
    ExportUserWorks(ui);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0], G("导出失败：user.txt（Permission denied）"));
}

}  // namespace
}  // namespace trelvano::testing
