// Short share links: the redirect target holds the item id, the item info holds the rest.
#include "features/share_link_actions.h"

#include <vector>

#include "features/item_info.h"
#include "http/http_helpers.h"
#include "http/request_engines.h"
#include "script/json_doc.h"
#include "text/charset.h"
#include "text/number_text.h"
#include "text/text_slices.h"

namespace trelvano {

namespace {

constexpr int kCustomListPage = 4;

// The short link's redirect target, requested without following it.
Text RedirectTarget(const Text& link) {
    Text headers;
    HttpRequestOptions options;
    options.noRedirect = true;
    options.responseHeaders = &headers;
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
    if (ui.EditGetText(EditControl::编辑框2).find(hosts.shortLinkHost + "/") == Text::npos) {
        ui.ShowMessage(Utf8ToGbk("视频分享链接有误"));
    }
    const Text link = ui.EditGetText(EditControl::编辑框2);
    if (link.find(hosts.shortLinkHost) == Text::npos) {
        return;
    }
    LoadItemOf(RedirectTarget(link), hosts, doc);

    const Text playUrl = doc.GetText("item_list[0].video.play_addr.url_list");
    StoreItemFigures(ui, doc);
    ui.EditSetText(EditControl::编辑框1, playUrl);
    ui.PlayerSetUrl(playUrl);
}

void BatchAddShareLinks(UiHost& ui, const ServiceHosts& hosts) {
    JsonDoc doc;
    const std::vector<Text> lines = SplitLines(ui.EditGetText(EditControl::编辑框2));
    ui.TabSelectPage(TabControl::选择夹1, kCustomListPage);
    for (const Text& line : lines) {
        if (ui.IsClosing()) {
            return;
        }
        const Text target = RedirectTarget(line);
        LoadItemOf(target, hosts, doc);
        const Text title = doc.GetText("['item_list'][0]['share_info']['share_title']");
        const int row = ui.ListAppendRow(ListControl::超级列表框2);
        ui.ListSetCell(ListControl::超级列表框2, row, 0, DecimalText(row + 1));
        ui.ListSetCell(ListControl::超级列表框2, row, 1, title);
        ui.ListSetCell(ListControl::超级列表框2, row, 2, target);
    }
    ui.ShowMessage(Utf8ToGbk("已全部添加"));
}

}  // namespace trelvano
