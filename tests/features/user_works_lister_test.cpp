// Listing all works of a user over several pages.
#include "features/user_works_lister.h"

#include <gtest/gtest.h>

#include <ostream>

#include "features/process_state.h"
#include "tests/features/service_environment.h"
#include "tests/support/service_fixtures.h"

namespace trelvano::testing {
namespace {

class UserWorksTest : public FeatureTest {
  public:
    std::vector<std::string> PostTargets() {
        std::vector<std::string> targets;
        for (const auto& request : Double().RequestsTo("/web/api/v2/aweme/post/")) {
            targets.push_back(request.target);
        }
        return targets;
    }
    static std::string PostTarget(const std::string& secUid, const std::string& cursor) {
        return "/web/api/v2/aweme/post/?sec_uid=" + secUid + "&count=21&max_cursor=" + cursor +
               "&aid=1128&_signature=&dytk=";
    }
};

TEST_F(UserWorksTest, ListsFortySevenWorksOverThreePages) {
    ui.edits[EditControl::编辑框2] =
        std::string("https://www.douyin.com/user/") + kUser47 + "?previous_page=app_code_link";
    ui.ListAppendRow(ListControl::超级列表框3);  // a previous listing is cleared first
    ListUserWorks(ui, hosts);

    EXPECT_EQ(PostTargets(), (std::vector<std::string>{PostTarget(kUser47, ""),
                                                       PostTarget(kUser47, "1700000000000"),
                                                       PostTarget(kUser47, "1699913600000")}));
    EXPECT_EQ(ui.shownPages, std::vector<int>{6});
    EXPECT_EQ(Slots().UserSecUid, kUser47);
    EXPECT_EQ(Slots().UserNickname, G(kUser47Nickname));
    EXPECT_EQ(ui.labels[LabelControl::标签5], G(kUser47Nickname));
    EXPECT_EQ(ui.messages, std::vector<Text>{G("共有47个视频")});

    const auto& rows = ui.lists[ListControl::超级列表框3];
    ASSERT_EQ(rows.size(), 47u);
    EXPECT_EQ(rows[0], (std::vector<Text>{"1", G("夏天的第一场雨 #1"),
                                          "https://" + hosts.webHost + "/video/" + WorkId(0), "10",
                                          "1000", "0", "15000"}));
    EXPECT_EQ(rows[21][0], "22");  // numbering goes on across pages
    EXPECT_EQ(rows[46][2], "https://" + hosts.webHost + "/video/" + WorkId(46));
    EXPECT_EQ(ui.scrolledRows.size(), 47u);
    EXPECT_EQ(ui.scrolledRows.back(), 46);
}

struct AddressCase {
    const char* name;
    std::string address;
    std::string secUid;
};
// ctest lists a case by its name, not by its bytes.
void PrintTo(const AddressCase& c, std::ostream* out) {
    *out << c.name;
}

class SecUidTest : public UserWorksTest, public ::testing::WithParamInterface<AddressCase> {};

TEST_P(SecUidTest, IdentifierComesFromTheAddress) {
    ui.edits[EditControl::编辑框2] = GetParam().address;
    ListUserWorks(ui, hosts);
    EXPECT_EQ(Slots().UserSecUid, GetParam().secUid);
    const auto targets = PostTargets();
    ASSERT_FALSE(targets.empty());
    EXPECT_EQ(targets[0], PostTarget(GetParam().secUid, ""));
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, SecUidTest,
    ::testing::Values(
        AddressCase{"QueryValueBeforeAmpersand",
                    "https://www.iesdouyin.com/share/user/123?sec_uid=ABC&did=1", "ABC"},
        AddressCase{"PathSegmentWithoutQuery", "https://www.douyin.com/user/XYZ", "XYZ"},
        AddressCase{"LastQueryValueFallsBackToPath",
                    "https://www.iesdouyin.com/share/user/42?sec_uid=ABC", "42"},
        AddressCase{"NoIdentifierAtAll", "https://www.douyin.com/", ""}),
    [](const auto& info) { return info.param.name; });

TEST_F(UserWorksTest, StopsWhenAnAnswerRepeatsTheCursorItWasAskedWith) {
    ui.edits[EditControl::编辑框2] = std::string("https://www.douyin.com/user/") + kUserStuck;
    ListUserWorks(ui, hosts);
    EXPECT_EQ(PostTargets().size(), 2u);
    EXPECT_EQ(ui.ListRowCount(ListControl::超级列表框3), 42);
    EXPECT_EQ(ui.messages, std::vector<Text>{G("共有42个视频")});
}

TEST_F(UserWorksTest, StopsWhenMorePagesAreClaimedWithoutEntries) {
    ui.edits[EditControl::编辑框2] = std::string("https://www.douyin.com/user/") + kUserEmpty;
    ListUserWorks(ui, hosts);
    EXPECT_EQ(PostTargets().size(), 1u);
    EXPECT_EQ(ui.messages, std::vector<Text>{G("共有0个视频")});
    EXPECT_EQ(Slots().UserNickname, "");
}

TEST_F(UserWorksTest, UnknownUserMakesOneRequestAndListsNothing) {
    ui.edits[EditControl::编辑框2] = "https://www.douyin.com/user/nobody";
    ListUserWorks(ui, hosts);
    EXPECT_EQ(PostTargets().size(), 1u);
    EXPECT_EQ(ui.ListRowCount(ListControl::超级列表框3), 0);
    EXPECT_EQ(ui.messages, std::vector<Text>{G("共有0个视频")});
}

}  // namespace
}  // namespace trelvano::testing
