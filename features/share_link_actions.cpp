// Short share links: the redirect target holds the item id, the item info holds the rest.
#include "features/share_link_actions.h"

#include <vector>

#include "features/item_info.h"
#include "features/service_cookie.h"
#include "features/window_roles.h"
#include "http/http_helpers.h"
#include "http/request_engines.h"
#include "script/json_doc.h"
#include "text/charset.h"
#include "text/number_text.h"
#include "text/text_slices.h"

namespace trelvano {

namespace {

// The short link's redirect target, requested without following it.
Text RedirectTarget(const ServiceHosts& hosts, const Text& link) {
    Text headers;
    HttpRequestOptions options;
    // The id sits in the Location header of the short link's own answer, so the request has to
    // stop there; a followed redirect would leave the headers of a later page.
    options.noRedirect = true;
    options.responseHeaders = &headers;
    Text cookie;
    AddServiceCookie(hosts, link, options, cookie);
    ComHttpRequest(link, options);
    return HeaderValue(headers, "Location");
}

// Loads the item info of the item the redirect target names into `doc`.
void LoadItemOf(const Text& redirectTarget, const ServiceHosts& hosts, JsonDoc& doc) {
    doc.Parse(FetchItemInfo(hosts, FindItemId(redirectTarget)));
}

}  // namespace

void PlayShareLink(UiHost& ui, const ServiceHosts& hosts) {
    JsonDoc doc;
    if (ui.EditGetText(kShareLinkEdit).find(hosts.shortLinkHost + "/") == Text::npos) {
        ui.ShowMessage(Utf8ToGbk("视频分享链接有误"));
    }
    const Text link = ui.EditGetText(kShareLinkEdit);
    if (link.find(hosts.shortLinkHost) == Text::npos) {
        return;
    }
    // Two requests run one after the other: the first turns the short link into its target, the
    // second fetches the item info, and only then are fields read from `doc`.
    LoadItemOf(RedirectTarget(hosts, link), hosts, doc);

    const Text playUrl = doc.GetText("item_list[0].video.play_addr.url_list");
    StoreItemFigures(ui, doc);
    ui.EditSetText(kMediaUrlEdit, playUrl);
    ui.PlayerSetUrl(playUrl);
}

void BatchAddShareLinks(UiHost& ui, const ServiceHosts& hosts) {
    JsonDoc doc;
    const std::vector<Text> lines = SplitLines(ui.EditGetText(kShareLinkEdit));
    ui.TabSelectPage(kPages, TabPage::CustomList);
    for (const Text& line : lines) {
        // Asked once per line, before its requests: closing ends the run between two lines, keeps
        // the rows already added and skips the final message.
        if (ui.IsClosing()) {
            return;
        }
        // Kept in a variable because it serves twice: the item id is taken from it, and the Link
        // cell stores it instead of the short link, so FindItemId can work on the cell later.
        const Text target = RedirectTarget(hosts, line);
        LoadItemOf(target, hosts, doc);
        const Text title = doc.GetText("['item_list'][0]['share_info']['share_title']");
        const int row = ui.ListAppendRow(kCustomList);
        // Row indexes start at 0 and numbers at 1, counting on from rows already there: after
        // three rows the new index is 3 and the number "4".
        ui.ListSetCell(kCustomList, row, CustomColumn::Number, DecimalText(row + 1));
        ui.ListSetCell(kCustomList, row, CustomColumn::Title, title);
        ui.ListSetCell(kCustomList, row, CustomColumn::Link, target);
    }
    ui.ShowMessage(Utf8ToGbk("已全部添加"));
}

}  // namespace trelvano
