// Paging through the user-posts endpoint.
#include "features/user_works_lister.h"

#include "app/process_state.h"
#include "http/http_helpers.h"
#include "http/request_engines.h"
#include "script/json_doc.h"
#include "text/charset.h"
#include "text/number_text.h"

namespace trelvano {

namespace {

constexpr int kUserVideosPage = 6;
constexpr ListControl kList = ListControl::超级列表框3;

Text SecUidOf(const Text& homePageAddress) {
    const Text address = homePageAddress + "?yinyue";  // guarantees a "?" after the address
    Text secUid = TextBetween(address, "sec_uid=", "&");
    if (secUid.empty()) {
        secUid = TextBetween(address, "user/", "?");
    }
    return secUid;
}

struct Page {
    Text cursor;
    Text hasMore;
    int count = 0;
};

Page FetchPage(const ServiceHosts& hosts, const Text& secUid, const Text& cursor, JsonDoc& doc) {
    const Text url = "https://" + hosts.sharePageHost +
                     "/web/api/v2/aweme/post/?sec_uid=" + secUid +
                     "&count=21&max_cursor=" + cursor + "&aid=1128&_signature=" + "&dytk=";
    doc.ParseUtf8(WinHttpApiRequest(url));
    Page page;
    // The cursor is the value's JSON text. GetJson answers what a sub-document's ToText would,
    // for any value without backslashes (a cursor never has one), without a second engine.
    page.cursor = doc.GetJson("['max_cursor']");
    page.hasMore = doc.GetText("['has_more']");
    page.count = doc.GetCount("['aweme_list']");
    return page;
}

void AddRows(UiHost& ui, const ServiceHosts& hosts, JsonDoc& doc, int count) {
    for (int i = 0; i < count; ++i) {
        const Text entry = "['aweme_list'][" + DecimalText(i) + "]";
        const int row = ui.ListAppendRow(kList);
        const Text id = doc.GetText(entry + ".statistics['aweme_id']");
        ui.ListSetCell(kList, row, 0, DecimalText(row + 1));
        ui.ListSetCell(kList, row, 1, doc.GetText(entry + ".desc"));
        ui.ListSetCell(kList, row, 2, "https://" + hosts.webHost + "/video/" + id);
        ui.ListSetCell(kList, row, 3, doc.GetText(entry + ".statistics['comment_count']"));
        ui.ListSetCell(kList, row, 4, doc.GetText(entry + ".statistics['digg_count']"));
        ui.ListSetCell(kList, row, 5, doc.GetText(entry + ".statistics['share_count']"));
        ui.ListSetCell(kList, row, 6, doc.GetText(entry + ".video.duration"));
        ui.ListScrollIntoView(kList, row);
    }
}

}  // namespace

void ListUserWorks(UiHost& ui, const ServiceHosts& hosts) {
    JsonDoc doc;
    ui.TabSelectPage(TabControl::选择夹1, kUserVideosPage);
    ui.ListDeleteAllRows(kList);
    ProcessState& slots = Slots();
    slots.UserSecUid = SecUidOf(ui.EditGetText(EditControl::编辑框2));

    Text askedCursor;
    Page page = FetchPage(hosts, slots.UserSecUid, askedCursor, doc);
    slots.UserNickname = doc.GetText("['aweme_list'][0].author.nickname");
    ui.LabelSetCaption(LabelControl::标签5, slots.UserNickname);
    AddRows(ui, hosts, doc, page.count);

    // A service that keeps claiming more pages must not keep us here forever: stop when an
    // answer repeats the cursor it was asked with or adds no entries.
    while (page.hasMore == "true" && page.count > 0 && page.cursor != askedCursor &&
           !ui.IsClosing()) {
        askedCursor = page.cursor;
        page = FetchPage(hosts, slots.UserSecUid, askedCursor, doc);
        AddRows(ui, hosts, doc, page.count);
    }
    ui.ShowMessage(Utf8ToGbk("共有") + DecimalText(ui.ListRowCount(kList)) + Utf8ToGbk("个视频"));
}

}  // namespace trelvano
