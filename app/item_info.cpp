// Item id extraction and the item-info request.
#include "app/item_info.h"

#include "http/request_engines.h"
#include "script/regex_matcher.h"
#include "text/charset.h"

namespace trelvano {

// Picks a 19-digit id out of a link and fetches the matching document over HTTPS as converted
// text.
Text FindItemId(const Text& link) {
    RegexMatcher matcher;
    // With no boundaries in the pattern, a 20-digit run matches too, by its first 19.
    matcher.Create("(\\d{19})", link);
    return matcher.GetSubMatch(1, 1);
}

Text FetchServiceDocument(const Text& host, const Text& pathAndQuery, const Text& itemId) {
    HttpRequestOptions options;
    options.method = 0;
    options.requestHeaders = "";
    // The id is appended bare, so `pathAndQuery` must end just where its value starts.
    const ByteBuffer body = WinInetRequest("https://" + host + pathAndQuery + itemId, options);
    return BytesAsText(ConvertCharset(body));
}

Text FetchItemInfo(const ServiceHosts& hosts, const Text& itemId) {
    return FetchServiceDocument(hosts.webApiHost, "/web/api/v2/aweme/iteminfo/?item_ids=", itemId);
}

}  // namespace trelvano
