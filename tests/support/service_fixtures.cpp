// Fixture documents shaped like the service's answers.
#include "tests/support/service_fixtures.h"

#include <cstdio>
#include <string>

namespace trelvano::testing {

namespace {

// Builds JSON answers by pasting strings together, without a JSON library. Ids come from a fixed
// prefix and an index through one padding helper, so the same arguments give the same ids and text
// on each call. The id helpers that tests can call are the ones the document builders use, which
// lets a test work out the id inside a document. No text is escaped on the way, so titles,
// nicknames, ids and URLs passed in must already be valid inside a JSON string.
std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// Writes the prefix followed by the number, zero-padded to 15 digits. A four-digit prefix
// therefore gives 19 characters: 7201 and 3 become "7201000000000000003".
std::string Padded19(long long prefix, long long number) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%lld%015lld", prefix, number);
    return buffer;
}

const char* kTitles[] = {"夏天的第一场雨", "城市夜景延时摄影", "家常红烧肉做法", "猫咪的日常😺",
                         "周末去爬山",     "学做咖啡拉花",     "老街里的小吃",   "海边日落"};
const char* kAuthors[] = {"旅行的小鱼", "厨房日记", "阿猫阿狗", "山野行者"};

// Cycles through the eight titles and adds a one-based number, so repeated titles stay distinct:
// index 8 takes the first title again with " #9". The index must not be negative.
std::string TitleOf(int index) {
    return kTitles[index % 8] + std::string(" #") + std::to_string(index + 1);
}

}  // namespace

std::string BillboardItemId(int billboardType, int index) {
    return Padded19(7200 + billboardType, index);
}

std::string BillboardJson(int billboardType, int entries) {
    std::string json = "{\"status_code\":0,\"billboard_data\":[";
    for (int i = 0; i < entries; ++i) {
        if (i > 0) {
            json += ",";
        }
        const std::string id = BillboardItemId(billboardType, i);
        const std::string title = Quoted(TitleOf(i));
        const std::string rank = std::to_string(i + 1);
        // Falls by 12345 per entry so that values agree with the ranks: entry 2 gets 9775310. It
        // stays positive for the first 794 entries.
        const std::string value = std::to_string(9800000 - i * 12345);
        json += "{\"rank\":" + rank + ",\"title\":" + title + ",\"value\":" + value;
        switch (billboardType) {
            case 1:
            case 9:
                // Both odd entries belong to type 1 alone. Type 9 shares this branch but gets a
                // filled list for each entry.
                if (billboardType == 1 && i == 1) {
                    json += ",\"extra_list\":[]";
                } else if (!(billboardType == 1 && i == 3)) {
                    json += ",\"extra_list\":[{\"link\":\"https://www.iesdouyin.com/share/video/" +
                            id + "/?region=CN\",\"title\":" + title + "}]";
                }
                json += ",\"count\":" + std::to_string(3 + i % 7);
                break;
            case 4:
                json += ",\"link\":\"https://www.iesdouyin.com/share/video/" + id + "/\"";
                if (i != 2) {
                    json += ",\"author\":" + Quoted(kAuthors[i % 4]);
                }
                json += ",\"img_url\":\"https://p3.example.invalid/cover/" + id + ".jpeg\"";
                break;
            case 5:
                json += ",\"author\":" + Quoted(kAuthors[i % 4]);
                // Leaves the key out altogether instead of writing 0 or null, so a reader has to
                // cope with its absence. The other entries run from 15 to 54.
                if (i != 2) {
                    json += ",\"duration\":" + std::to_string(15 + i % 40);
                }
                json +=
                    ",\"link\":\"https://www.iesdouyin.com/share/music/" + Padded19(6900, i) + "\"";
                break;
            // Other types still give valid entries, with just rank, title and value.
            default:
                break;
        }
        json += "}";
    }
    json += "],\"extra\":{\"now\":1765600000000}}";
    return json;
}

std::string ItemInfoJson(const std::string& itemId, const std::string& mediaBase, int durationMs,
                         const std::string& urlTail) {
    // A missing id is answered with a non-zero status and no list, whereas kItemWithoutList below
    // reports status 0 and still has no list. Callers can thus meet both kinds of failure.
    if (itemId.empty()) {
        return "{\"status_code\":2053,\"status_msg\":\"item_ids is required\"}";
    }
    if (itemId == kItemWithoutList) {
        return "{\"status_code\":0,\"extra\":{\"now\":1765600000000}}";
    }
    std::string urls;
    std::string desc = "一段测试视频";
    std::string nickname = "测试作者";
    // Kept as text because it is pasted twice below, once for the item and once for its video, and
    // the two must agree.
    std::string duration = std::to_string(durationMs);
    // This item ignores durationMs and urlTail. Its three URLs differ just in the mirror number,
    // which shows which one was fetched.
    if (itemId == kItemThreeUrls) {
        duration = "10000";
        urls = "\"" + mediaBase + "/media/video.mp4?mirror=1\",\"" + mediaBase +
               "/media/video.mp4?mirror=2\",\"" + mediaBase + "/media/video.mp4?mirror=3\"";
    } else {
        // The tail lands inside the quoted URL, directly after the id, so a further query
        // parameter has to bring its own "&".
        urls = "\"" + mediaBase + "/media/video.mp4?id=" + itemId + urlTail + "\"";
    }
    if (itemId == kItemChinese) {
        desc = "夏日海边🌊 vlog \\u4e2d\\u6587";
        nickname = "海边的风";
        duration = "5000";
    }
    return "{\"status_code\":0,\"item_list\":[{\"aweme_id\":\"" + itemId + "\",\"desc\":\"" + desc +
           "\",\"create_time\":1700000000,\"duration\":" + duration +
           ",\"author\":{\"nickname\":\"" + nickname +
           "\",\"uid\":\"1234567\"},\"statistics\":{\"aweme_id\":\"" + itemId +
           "\",\"digg_count\":1234,\"comment_count\":56,\"share_count\":7}"
           ",\"share_info\":{\"share_title\":\"分享：" +
           desc +
           "\"}"
           ",\"video\":{\"play_addr\":{\"uri\":\"v0200\",\"url_list\":[" +
           urls + "]},\"duration\":" + duration + ",\"width\":320,\"height\":240}}]}";
}

// The id is pasted once as a bare number and once as a string, so musicId must be made of digits;
// an empty one would break the JSON. The list holds two URLs, the first carrying the id and the
// second a mirror number.
std::string MusicInfoJson(const std::string& musicId, const std::string& mediaBase) {
    return "{\"status_code\":0,\"music_info\":{\"id\":" + musicId +
           ",\"title\":\"测试歌曲\",\"author\":\"测试歌手\",\"play_url\":{\"uri\":\"" + musicId +
           "\",\"url_list\":[\"" + mediaBase + "/media/song.mp3?id=" + musicId + "\",\"" +
           mediaBase + "/media/song.mp3?mirror=2\"]}}}";
}

std::string WorkId(int index) {
    return Padded19(7100, index);
}

// Entries are numbered across pages: a page with first 20 starts at work 20, titled with " #21",
// so pages that follow one another neither repeat nor skip works. Counts and durations derive from
// the same index; work 20 has 30 comments, 1060 likes and 17000 ms. A count of 0 gives an empty
// list.
std::string UserPostsJson(const std::string& nickname, int first, int count,
                          const std::string& maxCursor, bool hasMore) {
    std::string json = "{\"status_code\":0,\"aweme_list\":[";
    for (int i = 0; i < count; ++i) {
        const int index = first + i;
        if (i > 0) {
            json += ",";
        }
        const std::string id = WorkId(index);
        json +=
            "{\"aweme_id\":\"" + id + "\",\"desc\":" + Quoted(TitleOf(index)) +
            ",\"author\":{\"nickname\":" + Quoted(nickname) + "},\"statistics\":{\"aweme_id\":\"" +
            id + "\",\"comment_count\":" + std::to_string(10 + index) +
            ",\"digg_count\":" + std::to_string(1000 + index * 3) +
            ",\"share_count\":" + std::to_string(index % 9) +
            ",\"play_count\":0},\"video\":{\"duration\":" + std::to_string(15000 + index * 100) +
            ",\"play_addr\":{\"url_list\":[\"https://media.example.invalid/" + id + ".mp4\"]}}}";
    }
    // maxCursor goes in without quotes, so it must be the text of a JSON number and not empty.
    json += "],\"max_cursor\":" + maxCursor +
            ",\"min_cursor\":0,\"has_more\":" + (hasMore ? "true" : "false") +
            ",\"extra\":{\"now\":1765600000000}}";
    return json;
}

}  // namespace trelvano::testing
