// Paging through the user-posts endpoint.
#include "features/lists/user_works_lister.h"

#include <algorithm>
#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "features/service/service_cookie.h"
#include "features/ui/window_roles.h"
#include "http/http_helpers.h"
#include "http/request_engines.h"
#include "script/json_doc.h"
#include "text/charset.h"
#include "text/number_text.h"

namespace trelvano {

namespace {

Text SecUidOf(const Text& homePageAddress) {
    const Text address = homePageAddress + "?yinyue";  // guarantees a "?" after the address
    Text secUid = TextBetween(address, "sec_uid=", "&");
    if (secUid.empty()) {
        secUid = TextBetween(address, "user/", "?");
    }
    return secUid;
}

// What the paging loop needs to decide whether and where to go on. The works themselves stay in
// the JsonDoc that FetchPage parsed into.
struct Page {
    Text cursor;
    Text hasMore;
    int count = 0;
};

// Asks for the page at `cursor`, which is empty for the first one. The answer replaces the content
// of the caller's `doc`, so nickname and rows must be read from it before the next call.
Page FetchPage(const ServiceHosts& hosts, const Text& secUid, const Text& cursor, JsonDoc& doc,
               const std::function<bool()>& cancelled) {
    const Text url = "https://" + hosts.sharePageHost +
                     "/web/api/v2/aweme/post/?sec_uid=" + secUid +
                     "&count=21&max_cursor=" + cursor + "&aid=1128&_signature=" + "&dytk=";
    HttpRequestOptions options;
    Text cookie;
    AddServiceCookie(hosts, url, options, cookie);
    options.cancelled = cancelled;
    doc.ParseUtf8(WinHttpApiRequest(url, options));
    Page page;
    // The cursor is the value's JSON text. GetJson answers what a sub-document's ToText would,
    // for any value without backslashes (a cursor never has one), without a second engine.
    page.cursor = doc.GetJson("['max_cursor']");
    // Kept as text; ListUserWorks goes on only when it reads exactly "true", so a missing or
    // different value ends the paging.
    page.hasMore = doc.GetText("['has_more']");
    page.count = doc.GetCount("['aweme_list']");
    return page;
}

// One page's works reach the list in one step of the window, and the list scrolls once: a row
// at a time would repaint the list for every row.
void AddRows(UiHost& ui, const ServiceHosts& hosts, JsonDoc& doc, int count,
             const std::function<bool()>& cancelled) {
    // Numbering and scrolling both build on the rows already there: with 20 rows present and 20
    // new ones, the new rows are numbered 21 to 40 and the list scrolls to index 39.
    const int first = ui.ListRowCount(kUserWorksList);
    std::vector<ListRow> rows;
    // A negative count cast to size_t would be a huge number and make reserve throw; as 0 it
    // reserves nothing, and the loop below doesn't run either.
    rows.reserve(static_cast<size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        const Text entry = "['aweme_list'][" + DecimalText(i) + "]";
        ListRow row(WorksColumn::Count);
        row[WorksColumn::Number] = DecimalText(first + i + 1);
        row[WorksColumn::Title] = doc.GetText(entry + ".desc");
        row[WorksColumn::Link] =
            "https://" + hosts.webHost + "/video/" + doc.GetText(entry + ".statistics['aweme_id']");
        row[WorksColumn::Comments] = doc.GetText(entry + ".statistics['comment_count']");
        row[WorksColumn::Likes] = doc.GetText(entry + ".statistics['digg_count']");
        row[WorksColumn::Shares] = doc.GetText(entry + ".statistics['share_count']");
        row[WorksColumn::Length] = doc.GetText(entry + ".video.duration");
        rows.push_back(std::move(row));
    }
    if (rows.empty()) {
        return;
    }
    // A superseded listing adds nothing to the list its successor has emptied.
    const bool added = ui.ListAppendRows(kUserWorksList, std::move(rows),
                                         [&cancelled] { return !(cancelled && cancelled()); });
    // When the rows were refused, index first + count - 1 names a row this call never added, so
    // there is nothing to scroll to.
    if (added) {
        ui.ListScrollIntoView(kUserWorksList, first + count - 1);
    }
}

}  // namespace

// The first page is fetched outside the loop because it alone supplies the nickname, and it is
// asked for whatever `pageLimit` says. `doc` is shared by all pages, so each page's rows are added
// before the next fetch overwrites it.
ListedUser ListUserWorks(UiHost& ui, const ServiceHosts& hosts, int pageLimit,
                         const std::function<bool()>& cancelled,
                         const std::function<void(const ListedUser&)>& found) {
    JsonDoc doc;
    ui.TabSelectPage(kPages, TabPage::UserWorks);
    ui.ListDeleteAllRows(kUserWorksList);
    ListedUser user;
    user.secUid = SecUidOf(ui.EditGetText(kShareLinkEdit));

    // Starts with the empty cursor because the first page is asked for with it; an answer that
    // names an empty cursor therefore counts as a repeat.
    std::set<Text> askedCursors{Text()};
    Page page = FetchPage(hosts, user.secUid, Text(), doc, cancelled);
    int pages = 1;
    // An author is read only from the first entry of the first page, so a user without works gives
    // no nickname here.
    user.nickname = doc.GetText("['aweme_list'][0].author.nickname");
    ui.LabelSetCaption(kAuthorLabel, user.nickname);
    if (found) {
        found(user);
    }
    AddRows(ui, hosts, doc, page.count, cancelled);

    // The cursor test stops repeats: if page one names 100 and page two names 100 again, 100 is
    // already in the set and no third request is made. `pages` starts at 1 for the page fetched
    // above, so a limit of 1 never enters the loop.
    while (page.hasMore == "true" && page.count > 0 && !askedCursors.contains(page.cursor) &&
           pages < pageLimit && !ui.IsClosing() && !(cancelled && cancelled())) {
        const Text cursor = page.cursor;
        askedCursors.insert(cursor);
        page = FetchPage(hosts, user.secUid, cursor, doc, cancelled);
        ++pages;
        AddRows(ui, hosts, doc, page.count, cancelled);
    }
    if (!(cancelled && cancelled())) {
        // The total is taken from the list itself, not summed from the page counts, so it matches
        // what the user sees.
        ui.ShowMessage(Utf8ToGbk("共有") + DecimalText(ui.ListRowCount(kUserWorksList)) +
                       Utf8ToGbk("个视频"));
    }
    return user;
}

}  // namespace trelvano
