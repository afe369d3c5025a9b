// Labels of saved items from the item-info and music-info documents.
#include "features/saving/saved_item_tags.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "script/json_doc.h"
#include "text/charset.h"
#include "text/text_slices.h"

namespace trelvano {
namespace {

// Builds a saved file's labels from the list row and the JSON document looked up for it, turning
// each text from GBK into UTF-8 on the way. A title in the row takes precedence over the
// document's. VideoTags also derives the day and the source link through the helpers; the other
// two builders leave those fields at their defaults. No state is kept between calls.
constexpr long long kServiceUtcOffsetSeconds = 8LL * 3600;

// The row's link when it is a web address, else the item's public page.
std::string SourceLink(const ServiceHosts& hosts, const MediaSaveItem& item) {
    if (StartsWithIgnoringCase(item.link, "https://") ||
        StartsWithIgnoringCase(item.link, "http://")) {
        return GbkToUtf8(item.link);
    }
    // With neither a web link nor an id the result is empty, rather than an address that ends in
    // "/video/".
    return item.itemId.empty()
               ? std::string()
               : "https://" + GbkToUtf8(hosts.webHost) + "/video/" + GbkToUtf8(item.itemId);
}

}  // namespace

std::string PublicationDay(long long seconds) {
    // Covers a missing time too: atoll in VideoTags answers 0 for an empty text.
    if (seconds <= 0) {
        return "";
    }
    // Shifting first and then splitting as UTC gives the service's day whatever time zone the
    // machine is set to. For example 57600 is 16:00 UTC on 1970-01-01; plus 28800 it is 86400, so
    // the answer is "1970-01-02".
    const auto shifted = static_cast<std::time_t>(seconds + kServiceUtcOffsetSeconds);
    std::tm day{};
    // Fails when the year does not fit the int in tm, which an absurdly large time can cause.
    if (gmtime_r(&shifted, &day) == nullptr) {
        return "";
    }
    char text[32] = {};
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", day.tm_year + 1900, day.tm_mon + 1,
                  day.tm_mday);
    return text;
}

MediaTags VideoTags(const ServiceHosts& hosts, const MediaSaveItem& item, JsonDoc& itemInfo) {
    MediaTags tags;
    tags.description = GbkToUtf8(itemInfo.GetText("item_list[0].desc"));
    // A row without a title takes the description, so title and description are then the same
    // text.
    tags.title = item.title.empty() ? tags.description : GbkToUtf8(item.title);
    tags.artist = GbkToUtf8(itemInfo.GetText("item_list[0].author.nickname"));
    tags.date = PublicationDay(std::atoll(itemInfo.GetText("item_list[0].create_time").c_str()));
    tags.comment = SourceLink(hosts, item);
    return tags;
}

MediaTags SongTags(const MediaSaveItem& item, JsonDoc& musicInfo) {
    MediaTags tags;
    tags.title = item.title.empty() ? GbkToUtf8(musicInfo.GetText("['music_info']['title']"))
                                    : GbkToUtf8(item.title);
    tags.artist = GbkToUtf8(musicInfo.GetText("['music_info']['author']"));
    return tags;
}

MediaTags TitleTags(const MediaSaveItem& item) {
    MediaTags tags;
    tags.title = GbkToUtf8(item.title);
    return tags;
}

}  // namespace trelvano
