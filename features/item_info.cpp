// Item id extraction and the item-info request.
#include "features/item_info.h"

#include "features/process_state.h"
#include "features/service_cookie.h"
#include "features/window_roles.h"
#include "http/request_engines.h"
#include "script/json_doc.h"
#include "script/regex_matcher.h"
#include "text/charset.h"
#include "text/number_text.h"

namespace trelvano {

// Turns a link into a 19-digit item id, requests that item's document and puts its figures into
// the process-wide slots and two captions. The pattern has no digit boundaries, so a run of 20
// digits yields its first 19. StoreItemFigures expects the document already parsed into a JsonDoc.
Text FindItemId(const Text& link) {
    RegexMatcher matcher;
    matcher.Create("(\\d{19})", link);
    return matcher.GetSubMatch(1, 1);
}

Text FetchServiceDocument(const ServiceHosts& hosts, const Text& host, const Text& pathAndQuery,
                          const Text& itemId, const std::function<bool()>& cancelled) {
    const Text url = "https://" + host + pathAndQuery + itemId;
    HttpRequestOptions options;
    options.method = 0;
    options.requestHeaders = "";
    options.cancelled = cancelled;
    Text cookie;
    // The cookie step works on the options for this url, so it has to come before the request that
    // takes them.
    AddServiceCookie(hosts, url, options, cookie);
    const ByteBuffer body = WinInetRequest(url, options);
    return BytesAsText(ConvertCharset(body));
}

Text FetchItemInfo(const ServiceHosts& hosts, const Text& itemId,
                   const std::function<bool()>& cancelled) {
    return FetchServiceDocument(hosts, hosts.webApiHost,
                                "/web/api/v2/aweme/iteminfo/?item_ids=", itemId, cancelled);
}

void StoreItemFigures(UiHost& ui, JsonDoc& itemInfo) {
    ProcessState& slots = Slots();
    // Only the length becomes a number; the counts stay text, so an empty one leaves just the
    // prefix in its caption.
    slots.CurrentDuration = LeadingInteger(itemInfo.GetText("item_list[0].duration"));
    slots.CurrentDiggCount = itemInfo.GetText("item_list[0].statistics['digg_count']");
    slots.CurrentCommentCount = itemInfo.GetText("item_list[0].statistics['comment_count']");
    ui.LabelSetCaption(kLikesLabel, Utf8ToGbk("点赞数：") + slots.CurrentDiggCount);
    ui.LabelSetCaption(kCommentsLabel, Utf8ToGbk("评论数：") + slots.CurrentCommentCount);
}

}  // namespace trelvano
