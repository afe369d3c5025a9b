// Video and music resolution through the service's info endpoints.
#include "app/media_resolver.h"

#include "app/item_info.h"
#include "app/process_state.h"
#include "script/json_doc.h"
#include "text/charset.h"
#include "text/number_text.h"

namespace trelvano {

// Turns a link into a media address: the link yields an item id, the id fetches a JSON document,
// and fixed paths pick values out of it. The video path also leaves the duration, counts and
// description in the shared slots and writes three captions; the music path touches neither.
Text ResolveVideo(UiHost& ui, const ServiceHosts& hosts, const Text& link) {
    JsonDoc doc;
    doc.Parse(FetchItemInfo(hosts, FindItemId(link)));

    const Text url = doc.GetText("item_list[0].video.play_addr.url_list");
    // Held by reference, so the assignments below reach the shared state itself; a copy would lose
    // them when this returns.
    ProcessState& slots = Slots();
    slots.CurrentDuration = LeadingInteger(doc.GetText("item_list[0].duration"));
    slots.CurrentDiggCount = doc.GetText("item_list[0].statistics['digg_count']");
    slots.CurrentCommentCount = doc.GetText("item_list[0].statistics['comment_count']");
    slots.CurrentDescription = doc.GetText("['item_list'][0].desc");
    const Text nickname = doc.GetText("['item_list'][0].author.nickname");

    ui.LabelSetCaption(LabelControl::标签2, Utf8ToGbk("点赞数：") + slots.CurrentDiggCount);
    ui.LabelSetCaption(LabelControl::标签3, Utf8ToGbk("评论数：") + slots.CurrentCommentCount);
    ui.LabelSetCaption(LabelControl::标签5, Utf8ToGbk("作者：") + nickname);
    return url;
}

Text ResolveMusic(const ServiceHosts& hosts, const Text& link) {
    JsonDoc doc;
    doc.Parse(FetchServiceDocument(hosts.sharePageHost,
                                   "/web/api/v2/music/info/?music_id=", FindItemId(link)));
    return doc.GetText("['music_info']['play_url']['url_list'][0]");
}

}  // namespace trelvano
