// Short share links: the redirect target holds the item id, the item info holds the rest.
#include "features/lists/share_link_actions.h"

#include <functional>
#include <vector>

#include "features/playback/item_info.h"
#include "features/service/service_cookie.h"
#include "features/ui/window_roles.h"
#include "http/http_helpers.h"
#include "http/request_engines.h"
#include "script/json_doc.h"
#include "text/charset.h"
#include "text/number_text.h"
#include "text/text_slices.h"

namespace trelvano {

namespace {

// The short link's redirect target, requested without following it.
Text RedirectTarget(const ServiceHosts& hosts, const Text& link,
                    const std::function<bool()>& cancelled) {
    // Filled through the pointer in `options` while the request runs, so it has to outlive
    // ComHttpRequest. The response body is dropped; the Location header is the whole result.
    Text headers;
    HttpRequestOptions options;
    options.cancelled = cancelled;
    options.noRedirect = true;
    options.responseHeaders = &headers;
    Text cookie;
    AddServiceCookie(hosts, link, options, cookie);
    ComHttpRequest(link, options);
    return HeaderValue(headers, "Location");
}

// Loads the item info of the item the redirect target names into `doc`.
void LoadItemOf(const Text& redirectTarget, const ServiceHosts& hosts, JsonDoc& doc,
                const std::function<bool()>& cancelled) {
    // The id comes from the redirect target, since the short link itself doesn't carry it.
    // BatchAddShareLinks passes the same `doc` again for each line, so a caller has to read what
    // it needs before the next load.
    doc.Parse(FetchItemInfo(hosts, FindItemId(redirectTarget), cancelled));
}

}  // namespace

// The row index counts from 0 and the number shown from 1: the row appended to an empty list is
// row 0 and reads "1".
void AppendCustomListRow(UiHost& ui, const Text& title, const Text& link) {
    const int row = ui.ListAppendRow(kCustomList);
    ui.ListSetCell(kCustomList, row, CustomColumn::Number, DecimalText(row + 1));
    ui.ListSetCell(kCustomList, row, CustomColumn::Title, title);
    ui.ListSetCell(kCustomList, row, CustomColumn::Link, link);
}

void PlayShareLink(UiHost& ui, const ServiceHosts& hosts, const std::function<bool()>& cancelled) {
    JsonDoc doc;
    if (ui.EditGetText(kShareLinkEdit).find(hosts.shortLinkHost + "/") == Text::npos) {
        ui.ShowMessage(Utf8ToGbk("视频分享链接有误"));
    }
    const Text link = ui.EditGetText(kShareLinkEdit);
    if (link.find(hosts.shortLinkHost) == Text::npos) {
        return;
    }
    // Two requests in a row: the first turns the short link into its target, the second fetches
    // the info of the item named there. Both get `cancelled`.
    LoadItemOf(RedirectTarget(hosts, link, cancelled), hosts, doc, cancelled);
    const ItemInfo info = ReadItemInfo(doc);
    ShowItemFigures(ui, info);
    // The edit box gets the same text as the player, and MainController::OnGoDownload later opens
    // whatever this box holds.
    ui.EditSetText(kMediaUrlEdit, info.playUrls);
    ui.PlayerSetUrl(info.playUrls);
}

void BatchAddShareLinks(UiHost& ui, const ServiceHosts& hosts,
                        const std::function<bool()>& cancelled) {
    JsonDoc doc;
    // The edit box is read once, before any request, so typing in it during a long batch doesn't
    // change which links are added.
    const std::vector<Text> lines = SplitLines(ui.EditGetText(kShareLinkEdit));
    ui.TabSelectPage(kPages, TabPage::CustomList);
    for (const Text& line : lines) {
        // Asked before each line, so a stop leaves the rows already added in place and skips the
        // closing message. `cancelled` defaults to an empty function, and calling an empty
        // std::function throws, hence the test before the call.
        if (ui.IsClosing() || (cancelled && cancelled())) {
            return;
        }
        // Kept in a variable because it is used twice: it names the item to load, and it becomes
        // the row's link in place of the short one.
        const Text target = RedirectTarget(hosts, line, cancelled);
        LoadItemOf(target, hosts, doc, cancelled);
        AppendCustomListRow(ui, doc.GetText("['item_list'][0]['share_info']['share_title']"),
                            target);
    }
    ui.ShowMessage(Utf8ToGbk("已全部添加"));
}

}  // namespace trelvano
