// Item id extraction and the item-info request.
#include "features/playback/item_info.h"

#include "features/service/service_cookie.h"
#include "features/ui/window_roles.h"
#include "http/request_engines.h"
#include "script/json_doc.h"
#include "script/regex_matcher.h"
#include "text/charset.h"
#include "text/number_text.h"

namespace trelvano {

Text FindItemId(const Text& link) {
    RegexMatcher matcher;
    // Nothing anchors the pattern, so a run of 20 digits also matches, by its first 19.
    matcher.Create("(\\d{19})", link);
    return matcher.GetSubMatch(1, 1);
}

Text FetchServiceDocument(const ServiceHosts& hosts, const Text& host, const Text& pathAndQuery,
                          const Text& itemId, const std::function<bool()>& cancelled) {
    // The id is appended as it is, so pathAndQuery must end where the value belongs, as in
    // "?item_ids=". An empty id is still requested.
    const Text url = "https://" + host + pathAndQuery + itemId;
    HttpRequestOptions options;
    options.cancelled = cancelled;
    Text cookie;
    AddServiceCookie(hosts, url, options, cookie);
    const ByteBuffer body = WinInetRequest(url, options);
    return BytesAsText(ConvertCharset(body));
}

Text FetchItemInfo(const ServiceHosts& hosts, const Text& itemId,
                   const std::function<bool()>& cancelled) {
    return FetchServiceDocument(hosts, hosts.webApiHost,
                                "/web/api/v2/aweme/iteminfo/?item_ids=", itemId, cancelled);
}

// The counts stay text because they only go into captions. The duration becomes a number because
// playback computes its wait from it: 15000 ms gives a wait of 15300 when the item starts at 0.
ItemInfo ReadItemInfo(JsonDoc& itemInfo) {
    ItemInfo info;
    info.playUrls = itemInfo.GetText(kPlayUrlListPath);
    info.durationMs = LeadingInteger(itemInfo.GetText("item_list[0].duration"));
    info.diggCount = itemInfo.GetText("item_list[0].statistics['digg_count']");
    info.commentCount = itemInfo.GetText("item_list[0].statistics['comment_count']");
    info.author = itemInfo.GetText("['item_list'][0].author.nickname");
    info.description = itemInfo.GetText("['item_list'][0].desc");
    return info;
}

void ShowItemFigures(UiHost& ui, const ItemInfo& info) {
    // The document's texts were converted to GBK by FetchServiceDocument, so the literal is
    // converted too; otherwise one caption would mix two encodings.
    ui.LabelSetCaption(kLikesLabel, Utf8ToGbk("点赞数：") + info.diggCount);
    ui.LabelSetCaption(kCommentsLabel, Utf8ToGbk("评论数：") + info.commentCount);
}

}  // namespace trelvano
