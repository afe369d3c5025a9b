// Video and music resolution through the service's info endpoints.
#include "features/playback/media_resolver.h"

#include "features/playback/item_info.h"
#include "features/ui/captions.h"
#include "features/ui/window_roles.h"
#include "script/json_doc.h"
#include "text/charset.h"

namespace trelvano {

// Blocks until the request ends and touches no window. PlaybackRuns calls it in the background and
// passes the result to ShowResolvedVideo in the queued answer.
ItemInfo ResolveVideo(const ServiceHosts& hosts, const Text& link,
                      const std::function<bool()>& cancelled) {
    JsonDoc doc;
    doc.Parse(FetchItemInfo(hosts, FindItemId(link), cancelled));
    return ReadItemInfo(doc);
}

void ShowResolvedVideo(UiHost& ui, const ItemInfo& info) {
    ShowItemFigures(ui, info);
    ui.LabelSetCaption(kAuthorLabel, AuthorCaption(info.author));
}

Text FindVideoPlayUrls(const ServiceHosts& hosts, const Text& link,
                       const std::function<bool()>& cancelled, JsonDoc* itemInfo) {
    JsonDoc own;
    // The caller's document is filled even when no play URL is found; without one, the local
    // document serves and ends with the call.
    JsonDoc& doc = itemInfo != nullptr ? *itemInfo : own;
    doc.Parse(FetchItemInfo(hosts, FindItemId(link), cancelled));
    return doc.GetText(kPlayUrlListPath);
}

Text ResolveMusic(const ServiceHosts& hosts, const Text& link,
                  const std::function<bool()>& cancelled, JsonDoc* musicInfo) {
    JsonDoc own;
    JsonDoc& doc = musicInfo != nullptr ? *musicInfo : own;
    // The id is found as for videos, so a music link needs 19 digits in a row too. Only the first
    // URL is taken, not the joined list.
    doc.Parse(FetchServiceDocument(hosts, hosts.sharePageHost, "/web/api/v2/music/info/?music_id=",
                                   FindItemId(link), cancelled));
    return doc.GetText("['music_info']['play_url']['url_list'][0]");
}

}  // namespace trelvano
