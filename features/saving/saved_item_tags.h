// The labels a saved file carries, read from the documents its save looked up.
#pragma once

#include "features/saving/media_save_item.h"
#include "features/saving/media_tags.h"
#include "features/service/service_hosts.h"

namespace trelvano {

class JsonDoc;

// A video's title (the row's), author, day of publication, source link and description.
MediaTags VideoTags(const ServiceHosts& hosts, const MediaSaveItem& item, JsonDoc& itemInfo);
// A song's title (the row's) and artist.
MediaTags SongTags(const MediaSaveItem& item, JsonDoc& musicInfo);
// What is known of an item saved with its play URLs already in hand: its title.
MediaTags TitleTags(const MediaSaveItem& item);

// Seconds since 1970 as the day they fall on in the service's time zone (UTC+8), "YYYY-MM-DD";
// "" for none.
std::string PublicationDay(long long seconds);

}  // namespace trelvano
