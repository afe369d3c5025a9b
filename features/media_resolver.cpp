// Video and music resolution through the service's info endpoints.
#include "features/media_resolver.h"

#include "features/captions.h"
#include "features/item_info.h"
#include "features/process_state.h"
#include "features/window_roles.h"
#include "script/json_doc.h"
#include "text/charset.h"

namespace trelvano {

namespace {
// Names the whole url_list, not one entry of it, and is shared by both video lookups so that they
// read the same field.
constexpr char kPlayUrlListPath[] = "item_list[0].video.play_addr.url_list";
}

// One request serves everything: the play addresses are returned, while the figures, the
// description slot and the author label are updated on the way. Callers that must leave window and
// slots alone use FindVideoPlayUrls.
Text ResolveVideo(UiHost& ui, const ServiceHosts& hosts, const Text& link) {
    JsonDoc doc;
    doc.Parse(FetchItemInfo(hosts, FindItemId(link)));

    Text url = doc.GetText(kPlayUrlListPath);
    StoreItemFigures(ui, doc);
    Slots().CurrentDescription = doc.GetText("['item_list'][0].desc");
    ui.LabelSetCaption(kAuthorLabel,
                       AuthorCaption(doc.GetText("['item_list'][0].author.nickname")));
    return url;
}

Text FindVideoPlayUrls(const ServiceHosts& hosts, const Text& link,
                       const std::function<bool()>& cancelled, JsonDoc* itemInfo) {
    JsonDoc own;
    // With `itemInfo` given, the answer is parsed straight into the caller's document, which can
    // then supply other fields without a second request; with null a local one is used and dropped
    // on return.
    JsonDoc& doc = itemInfo != nullptr ? *itemInfo : own;
    doc.Parse(FetchItemInfo(hosts, FindItemId(link), cancelled));
    return doc.GetText(kPlayUrlListPath);
}

Text ResolveMusic(const ServiceHosts& hosts, const Text& link,
                  const std::function<bool()>& cancelled, JsonDoc* musicInfo) {
    JsonDoc own;
    JsonDoc& doc = musicInfo != nullptr ? *musicInfo : own;
    doc.Parse(FetchServiceDocument(hosts, hosts.sharePageHost, "/web/api/v2/music/info/?music_id=",
                                   FindItemId(link), cancelled));
    // Takes the first address only, unlike the video lookups, which ask for the whole list.
    return doc.GetText("['music_info']['play_url']['url_list'][0]");
}

}  // namespace trelvano
