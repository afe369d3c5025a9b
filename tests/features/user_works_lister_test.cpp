// Listing all works of a user over several pages.
#include "features/lists/user_works_lister.h"

#include <gtest/gtest.h>

#include <ostream>

#include "features/ui/window_roles.h"
#include "tests/features/service_environment.h"
#include "tests/support/service_fixtures.h"

namespace trelvano::testing {
namespace {

// Drives ListUserWorks against the service double and compares the requests it sent, the rows it
// listed and the closing message. A test puts an address into the share-link edit, installs any
// page answers and the request bound, and only then starts the listing, because the call pages
// through to its end before it returns. PostTarget spells the exact request text that both the
// expectations and ServePage's overrides depend on. The paging tests cover the ways a listing
// ends: no further pages claimed, no entries, a cursor seen before, or the page limit.
class UserWorksTest : public FeatureTest {
  public:
    // Keeps the order of the request log, so comparing the whole vector checks which pages were
    // asked for and in what sequence.
    std::vector<std::string> PostTargets() {
        std::vector<std::string> targets;
        for (const auto& request : Double().RequestsTo("/web/api/v2/aweme/post/")) {
            targets.push_back(request.target);
        }
        return targets;
    }
    // An empty cursor leaves "&max_cursor=&aid=1128", the form of the first request. The text must
    // match the lister's request to the letter, parameter order included: ServePage uses it as the
    // override key, so a mismatch there would leave the prepared page unused.
    static std::string PostTarget(const std::string& secUid, const std::string& cursor) {
        return "/web/api/v2/aweme/post/?sec_uid=" + secUid + "&count=21&max_cursor=" + cursor +
               "&aid=1128&_signature=&dytk=";
    }

    // A listing whose guard fails must fail here in seconds, not hang until the suite's time-out:
    // after `pages` requests the window "closes", which ends the paging.
    void BoundThePages(std::size_t pages) {
        // The hook holds the fixture through `this`, so it must not stay installed past the test
        // that set it. The comparison is strict: with 20 pages, the window closes once the 21st
        // request is logged, and a listing of exactly 20 is left alone.
        SetPendingEventsHook([this, pages] {
            if (Double().RequestsTo("/web/api/v2/aweme/post/").size() > pages) {
                ui.closing = true;
            }
        });
    }

    // Answers the page asked for with `cursor` by a page of 21 entries that names `nextCursor`
    // and claims more pages with `hasMore` (JSON text).
    static void ServePage(const std::string& secUid, const std::string& cursor, int first,
                          const std::string& nextCursor, const std::string& hasMore = "true") {
        TestResponse response;
        response.headerLines = {"Content-Type: application/json; charset=utf-8"};
        // `first` is the offset of the page's first entry, so successive pages pass 0, 21 and 42.
        // The body is built with `true` whatever `hasMore` says, because the replacement below
        // searches for that text; if it were missing, find would give npos and replace would
        // throw.
        response.body = UserPostsJson("循环的用户", first, 21, nextCursor, true);
        const std::string claim = "\"has_more\":";
        // The 4 is the length of "true". `hasMore` goes in as raw JSON, which lets a test claim a
        // number or a quoted string that a bool argument could not express.
        response.body.replace(response.body.find(claim + "true"), claim.size() + 4,
                              claim + hasMore);
        Double().Override(PostTarget(secUid, cursor), response);
    }
};

// 47 works at 21 a page make pages of 21, 21 and 5. The first request has no cursor, and each
// later one carries the cursor named by the answer before it.
TEST_F(UserWorksTest, ListsFortySevenWorksOverThreePages) {
    ui.edits[kShareLinkEdit] =
        std::string("https://www.douyin.com/user/") + kUser47 + "?previous_page=app_code_link";
    ui.ListAppendRow(kUserWorksList);  // a previous listing is cleared first
    // Whose works they are is told once, before any row and before the closing message.
    std::vector<ListedUser> told;
    const ListedUser user =
        ListUserWorks(ui, hosts, kUserWorksPageLimit, {}, [&](const ListedUser& found) {
            // Zero rows here also proves that the stale row appended above is gone before the
            // callback runs.
            EXPECT_EQ(ui.ListRowCount(kUserWorksList), 0);
            EXPECT_TRUE(ui.messages.empty());
            told.push_back(found);
        });
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].secUid, kUser47);
    EXPECT_EQ(told[0].nickname, G(kUser47Nickname));

    EXPECT_EQ(PostTargets(), (std::vector<std::string>{PostTarget(kUser47, ""),
                                                       PostTarget(kUser47, "1700000000000"),
                                                       PostTarget(kUser47, "1699913600000")}));
    EXPECT_EQ(ui.shownPages, std::vector<int>{6});
    EXPECT_EQ(user.secUid, kUser47);
    EXPECT_EQ(user.nickname, G(kUser47Nickname));
    EXPECT_EQ(ui.labels[kAuthorLabel], G(kUser47Nickname));
    EXPECT_EQ(ui.messages, std::vector<Text>{G("共有47个视频")});

    const auto& rows = ui.lists[kUserWorksList];
    // A stale row that survived would make this 48.
    ASSERT_EQ(rows.size(), 47u);
    EXPECT_EQ(rows[0], (std::vector<Text>{"1", G("夏天的第一场雨 #1"),
                                          "https://" + hosts.webHost + "/video/" + WorkId(0), "10",
                                          "1000", "0", "15000"}));
    EXPECT_EQ(rows[21][0], "22");  // numbering goes on across pages
    EXPECT_EQ(rows[46][2], "https://" + hosts.webHost + "/video/" + WorkId(46));
    // Each page's rows arrive in one step; the list then shows the page's last row.
    EXPECT_EQ(ui.scrolledRows, (std::vector<int>{20, 41, 46}));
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

// The parameter comes in through WithParamInterface because the fixture already derives from
// ::testing::Test; TestWithParam would bring in a second Test base.
class SecUidTest : public UserWorksTest, public ::testing::WithParamInterface<AddressCase> {};

TEST_P(SecUidTest, IdentifierComesFromTheAddress) {
    ui.edits[kShareLinkEdit] = GetParam().address;
    EXPECT_EQ(ListUserWorks(ui, hosts).secUid, GetParam().secUid);
    const auto targets = PostTargets();
    // Must stop the test here, since the next line indexes the first element. An address without
    // an identifier still sends a request, with an empty sec_uid.
    ASSERT_FALSE(targets.empty());
    EXPECT_EQ(targets[0], PostTarget(GetParam().secUid, ""));
}

// A sec_uid query value counts only when an "&" ends it: "?sec_uid=ABC&did=1" gives ABC, while
// "?sec_uid=ABC" at the end of the address gives the last path segment, 42. With neither, the
// identifier is empty.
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

// The second request carries the cursor from the first answer and gets the same one back, so a
// third would fetch that page again. The rows of the repeating answer are kept: 2 x 21 = 42.
TEST_F(UserWorksTest, StopsWhenAnAnswerRepeatsTheCursorItWasAskedWith) {
    ui.edits[kShareLinkEdit] = std::string("https://www.douyin.com/user/") + kUserStuck;
    BoundThePages(20);
    ListUserWorks(ui, hosts);
    EXPECT_EQ(PostTargets().size(), 2u);
    EXPECT_EQ(ui.ListRowCount(kUserWorksList), 42);
    EXPECT_EQ(ui.messages, std::vector<Text>{G("共有42个视频")});
}

// The claim of more pages is not enough to go on: a page without entries ends the listing after
// one request, and the closing message still appears, with a count of 0.
TEST_F(UserWorksTest, StopsWhenMorePagesAreClaimedWithoutEntries) {
    ui.edits[kShareLinkEdit] = std::string("https://www.douyin.com/user/") + kUserEmpty;
    BoundThePages(20);
    const ListedUser user = ListUserWorks(ui, hosts);
    EXPECT_EQ(PostTargets().size(), 1u);
    EXPECT_EQ(ui.messages, std::vector<Text>{G("共有0个视频")});
    EXPECT_EQ(user.nickname, "");
}

TEST_F(UserWorksTest, StopsWhenAnyCursorAlreadyAskedForComesBack) {
    const std::string secUid = "MS4wLjABAAAA_cycling";
    ui.edits[kShareLinkEdit] = "https://www.douyin.com/user/" + secUid;
    ServePage(secUid, "", 0, "1700000000000");
    ServePage(secUid, "1700000000000", 21, "1690000000000");
    // Comparing with the previous cursor alone would miss this loop, as 1700000000000 differs from
    // 1690000000000. The lister has to remember the cursors it has already used. The third page's
    // rows still count, which makes 63.
    ServePage(secUid, "1690000000000", 42, "1700000000000");  // back to the second page
    BoundThePages(20);
    ListUserWorks(ui, hosts);
    EXPECT_EQ(PostTargets(),
              (std::vector<std::string>{PostTarget(secUid, ""), PostTarget(secUid, "1700000000000"),
                                        PostTarget(secUid, "1690000000000")}));
    EXPECT_EQ(ui.ListRowCount(kUserWorksList), 63);
    EXPECT_EQ(ui.messages, std::vector<Text>{G("共有63个视频")});
}

// 1000 works would need 48 pages of 21. The limit of 3 ends the listing at 63 rows, and the
// message counts the rows listed, not the works the account has.
TEST_F(UserWorksTest, StopsAfterThePageLimit) {
    Double().AddUser("MS4wLjABAAAA_prolific", "高产作者", 1000);
    ui.edits[kShareLinkEdit] = "https://www.douyin.com/user/MS4wLjABAAAA_prolific";
    ListUserWorks(ui, hosts, /*pageLimit=*/3);
    EXPECT_EQ(PostTargets().size(), 3u);
    EXPECT_EQ(ui.ListRowCount(kUserWorksList), 63);
    EXPECT_EQ(ui.messages, std::vector<Text>{G("共有63个视频")});
}

// Only the text "true" claims more pages.
class HasMoreTest : public UserWorksTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(HasMoreTest, AnythingButTrueEndsAfterOnePage) {
    const std::string secUid = "MS4wLjABAAAA_onepage";
    ui.edits[kShareLinkEdit] = "https://www.douyin.com/user/" + secUid;
    // The answer names a fresh cursor and holds a full page, so the has_more text is the one thing
    // that can end the paging here. The 21 rows received are still listed.
    ServePage(secUid, "", 0, "1700000000000", GetParam());
    BoundThePages(20);
    ListUserWorks(ui, hosts);
    EXPECT_EQ(PostTargets().size(), 1u);
    EXPECT_EQ(ui.ListRowCount(kUserWorksList), 21);
}

// gtest accepts only letters, digits and underscores in a case name, so the JSON texts cannot
// serve as names themselves. A value added to the list below needs its own branch: otherwise it
// falls through to TrailingBlank, and gtest requires the names to be unique.
struct HasMoreName {
    std::string operator()(const ::testing::TestParamInfo<const char*>& info) const {
        const std::string text = info.param;
        if (text == "1") {
            return "One";
        }
        return text == "\"True\""   ? "Capitalised"
               : text == "\"TRUE\"" ? "UpperCase"
                                    : "TrailingBlank";
    }
};

INSTANTIATE_TEST_SUITE_P(Claims, HasMoreTest,
                         ::testing::Values("1", "\"True\"", "\"TRUE\"", "\"true \""),
                         HasMoreName());

// "nobody" is the last path segment and is sent as the identifier like any other.
TEST_F(UserWorksTest, UnknownUserMakesOneRequestAndListsNothing) {
    ui.edits[kShareLinkEdit] = "https://www.douyin.com/user/nobody";
    ListUserWorks(ui, hosts);
    EXPECT_EQ(PostTargets().size(), 1u);
    EXPECT_EQ(ui.ListRowCount(kUserWorksList), 0);
    EXPECT_EQ(ui.messages, std::vector<Text>{G("共有0个视频")});
}

}  // namespace
}  // namespace trelvano::testing
