// Prints the JSON work of a billboard load and of a user-posts page, by the route the loads take
// (UTF-8 straight into the document) and through GBK, what a document and its first snippet
// cost, the regex matcher's two uses, and a document of very many keys against the engine's own
// JSON.parse of the same text, and objects of keys chosen to collide against ordinary ones.
#include <duktape.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "script/json_doc.h"
#include "script/regex_matcher.h"
#include "script/script_engine.h"
#include "tests/script/chosen_keys.h"
#include "text/charset.h"

namespace {

using trelvano::JsonDoc;
using trelvano::Text;
using Clock = std::chrono::steady_clock;

double MicrosecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// About 600 bytes an entry, shaped like the hot-topics answer.
std::string BillboardJson(int entries) {
    std::string json = R"({"status_code":0,"billboard_data":[)";
    for (int i = 0; i < entries; ++i) {
        json += i == 0 ? "" : ",";
        json +=
            R"({"title":"热门话题第)" + std::to_string(i) + R"(名：今天发生了什么","rank":)" +
            std::to_string(i + 1) + R"(,"value":)" + std::to_string(9876543 - i * 1000) +
            R"(,"count":)" + std::to_string(1200 + i) +
            R"(,"extra_list":[{"link":"https://www.iesdouyin.com/share/video/712345678901234)" +
            std::to_string(5000 + i) +
            R"(/?region=CN&mid=7123456789012345678&u_code=0&titleType=title"}],)"
            R"("img_url":"https://p3-sign.douyinpic.com/tos-cn-i-0813/abcdef0123456789~tplv-)"
            R"(dy-resize-origshort-autoq-75:330.jpeg?x-expires=1690000000&x-signature=abcdefg",)"
            R"("sentence_id":")" +
            std::to_string(100000 + i) +
            R"(","hot_level":3,"label":"新","video_count":42,"discuss_video_count":17,)"
            R"("word_cover":{"uri":"tos-cn-i-0813/0123456789abcdef","url_list":[)"
            R"("https://p9-sign.douyinpic.com/obj/tos-cn-i-0813/0123456789abcdef"]}})";
    }
    json += R"(],"extra":{"now":1690000000000}})";
    return json;
}

// About 7 KB a work, shaped like one user-posts page.
std::string UserPostsJson(int works) {
    std::string padding;
    for (int i = 0; i < 30; ++i) {
        padding +=
            R"("https://v26-web.douyinvod.com/video/tos/cn/tos-cn-ve-15/0123456789abcdef/",)";
    }
    padding += R"("end")";
    std::string json =
        R"({"status_code":0,"max_cursor":1689000000000,"has_more":true,"aweme_list":[)";
    for (int i = 0; i < works; ++i) {
        json += i == 0 ? "" : ",";
        json +=
            R"({"aweme_id":"71234567890123)" + std::to_string(45000 + i) + R"(","desc":"这是第)" +
            std::to_string(i) +
            R"(个作品的描述 #话题 @朋友","author":{"nickname":"用户昵称","uid":"123456",)"
            R"("signature":"个人简介写在这里，很长很长的一段文字。","avatar_thumb":{"url_list":[)" +
            padding + R"(]}},"statistics":{"aweme_id":"71234567890123)" +
            std::to_string(45000 + i) + R"(","comment_count":)" + std::to_string(100 + i) +
            R"(,"digg_count":)" + std::to_string(20000 + i) + R"(,"share_count":)" +
            std::to_string(30 + i) + R"(,"play_count":0},"video":{"duration":)" +
            std::to_string(15000 + i) + R"(,"play_addr":{"uri":"v0200fg10000abcdef","url_list":[)" +
            padding + R"(]},"cover":{"url_list":[)" + padding + R"(]}}})";
    }
    json += "]}";
    return json;
}

// Medians over the rounds: a busy machine inflates single rounds, not the middle one.
struct Figures {
    std::vector<double> parse;
    std::vector<double> perRead;
    std::vector<double> whole;
};

double Median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::nth_element(values.begin(),
                     values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

// The loads hand their UTF-8 answers straight to the document; the other route converts the
// whole answer to GBK first, and the document converts it back.
enum class Route { Utf8, ThroughGbk };

bool ParseBy(Route route, JsonDoc& doc, const std::string& utf8) {
    return route == Route::Utf8 ? doc.ParseUtf8(utf8) : doc.Parse(trelvano::Utf8TextToGbk(utf8));
}

Figures BillboardLoad(const std::string& json, Route route, int rounds) {
    static const char* kSuffixes[] = {"].title", "].rank", "].value", "]['extra_list'][0].link",
                                      "].count"};
    Figures figures;
    std::size_t checksum = 0;
    for (int round = 0; round < rounds; ++round) {
        std::size_t reads = 0;
        const auto start = Clock::now();
        JsonDoc doc;
        ParseBy(route, doc, json);
        const double parsed = MicrosecondsSince(start);
        const auto readStart = Clock::now();
        const int count = doc.GetCount("billboard_data");
        for (int i = 0; i < count; ++i) {
            for (const char* suffix : kSuffixes) {
                checksum += doc.GetText("['billboard_data'][" + std::to_string(i) + suffix).size();
                ++reads;
            }
        }
        figures.perRead.push_back(MicrosecondsSince(readStart) / static_cast<double>(reads));
        figures.whole.push_back(MicrosecondsSince(start));
        figures.parse.push_back(parsed);
    }
    if (checksum == 0) {
        std::printf("warning: the billboard reads came back empty\n");
    }
    return figures;
}

Figures UserPostsPage(const std::string& json, Route route, int rounds) {
    static const char* kPaths[] = {"].statistics['aweme_id']",      "].desc",
                                   "].statistics['comment_count']", "].statistics['digg_count']",
                                   "].statistics['share_count']",   "].video.duration"};
    Figures figures;
    std::size_t checksum = 0;
    for (int round = 0; round < rounds; ++round) {
        std::size_t reads = 0;
        const auto start = Clock::now();
        JsonDoc doc;
        ParseBy(route, doc, json);
        const double parsed = MicrosecondsSince(start);
        const auto readStart = Clock::now();
        checksum += doc.GetSubDocument("['max_cursor']").ToText().size();
        checksum += doc.GetText("['has_more']").size();
        checksum += doc.GetText("['aweme_list'][0].author.nickname").size();
        reads += 3;
        const int count = doc.GetCount("['aweme_list']");
        for (int i = 0; i < count; ++i) {
            for (const char* suffix : kPaths) {
                checksum += doc.GetText("['aweme_list'][" + std::to_string(i) + suffix).size();
                ++reads;
            }
        }
        figures.perRead.push_back(MicrosecondsSince(readStart) / static_cast<double>(reads));
        figures.whole.push_back(MicrosecondsSince(start));
        figures.parse.push_back(parsed);
    }
    if (checksum == 0) {
        std::printf("warning: the user-posts reads came back empty\n");
    }
    return figures;
}

double RegexMicroseconds(const Text& pattern, const Text& subject, int rounds) {
    std::size_t checksum = 0;
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) {
        const auto start = Clock::now();
        trelvano::RegexMatcher matcher;
        matcher.Create(pattern, subject);
        checksum += matcher.GetSubMatch(1, 1).size();
        times.push_back(MicrosecondsSince(start));
    }
    if (checksum == 0) {
        std::printf("warning: the pattern %s found nothing\n", pattern.c_str());
    }
    return Median(times);
}

void Print(const char* name, std::size_t bytes, int reads, const Figures& figures) {
    std::printf("%-30s %7zu bytes  parse %8.1f us  GetText %6.2f us (x%d)  whole %8.1f us\n", name,
                bytes, Median(figures.parse), Median(figures.perRead), reads,
                Median(figures.whole));
}

void PrintRoutes(const char* name, std::size_t bytes, int reads, const Figures& utf8,
                 const Figures& throughGbk) {
    Print(name, bytes, reads, utf8);
    Print("  the same through GBK", bytes, reads, throughGbk);
    std::printf("  UTF-8 route / through GBK: whole %.2f\n",
                Median(utf8.whole) / Median(throughGbk.whole));
}

// A document costs its data; its own global environment, made for its first snippet, costs
// most of what a whole heap did.
void PrintDocumentCosts(int rounds) {
    std::vector<double> plain;
    std::vector<double> scripted;
    std::size_t checksum = 0;
    for (int round = 0; round < rounds; ++round) {
        auto start = Clock::now();
        {
            JsonDoc doc;
            doc.Parse(R"({"a":"b"})");
            checksum += doc.GetText("a").size();
        }
        plain.push_back(MicrosecondsSince(start));
        start = Clock::now();
        {
            JsonDoc doc;
            doc.Parse(R"({"a":"b"})");
            checksum += doc.GetEngine()->EvalText("da.a").size();
        }
        scripted.push_back(MicrosecondsSince(start));
    }
    std::printf("%-30s parse + read %6.1f us;  parse + first snippet %8.1f us\n",
                "a small document", Median(plain), Median(scripted));
    if (checksum == 0) {
        std::printf("warning: the small documents read empty\n");
    }
}

// {"k0":0,"k1":0,...}: 160,000 keys make 1.8 MB.
std::string ManyKeysJson(int keys) {
    std::string json = "{";
    for (int i = 0; i < keys; ++i) {
        json += (i == 0 ? "\"k" : ",\"k") + std::to_string(i) + "\":0";
    }
    return json + "}";
}

duk_ret_t DecodeOnTop(duk_context* ctx, void* /*udata*/) {
    duk_json_decode(ctx, -1);
    return 1;
}

// The engine's JSON.parse of the text, in a heap of its own; the text is in the heap already,
// as a script's string would be.
double EngineJsonParseMilliseconds(const std::string& json, std::size_t& checksum) {
    duk_context* ctx = duk_create_heap_default();
    duk_push_lstring(ctx, json.data(), json.size());
    const auto start = Clock::now();
    const bool parsed = duk_safe_call(ctx, DecodeOnTop, nullptr, 1, 1) == DUK_EXEC_SUCCESS;
    const double elapsed = MicrosecondsSince(start) / 1000;
    if (parsed) {
        duk_get_prop_string(ctx, -1, "k1");
        checksum += duk_is_number(ctx, -1) ? 1 : 0;
    }
    duk_destroy_heap(ctx);
    return elapsed;
}

// The document's parse of a text of very many distinct keys, against the engine's JSON.parse of
// the same text, in turns; the goal is at most twice the engine's time.
void PrintManyKeys(int keys, int rounds) {
    const std::string json = ManyKeysJson(keys);
    std::vector<double> document;
    std::vector<double> engine;
    std::size_t checksum = 0;
    for (int round = 0; round < rounds; ++round) {
        std::string text = json;
        const auto start = Clock::now();
        {
            JsonDoc doc;
            doc.ParseUtf8(std::move(text));
            document.push_back(MicrosecondsSince(start) / 1000);
            checksum += doc.GetText("k1").size();
        }
        engine.push_back(EngineJsonParseMilliseconds(json, checksum));
    }
    if (checksum != static_cast<std::size_t>(rounds) * 2) {
        std::printf("warning: the many-keys documents did not read\n");
    }
    const double ratio = Median(document) / Median(engine);
    std::printf(
        "%d-key object, %.1f MB: ParseUtf8 %8.2f ms / JSON.parse %8.2f ms = %5.3f"
        "  goal <= 2.00  %s\n",
        keys, static_cast<double>(json.size()) / 1e6, Median(document), Median(engine), ratio,
        ratio <= 2 ? "met" : "NOT MET");
}

// The document's parse of an object of keys chosen against a hash table, against the same
// count of ordinary keys, in turns; `engineToo` adds what moves a document into the engine (a
// member listing) and text only the engine reads. The goal is at most twice the ordinary time.
void PrintChosenKeys(const char* name, const std::vector<std::string>& chosen, bool engineToo,
                     int rounds) {
    const std::vector<std::string> ordinary = trelvano::test::OrdinaryKeys(chosen.size());
    std::vector<double> times[2];
    std::size_t bytes = 0;
    std::size_t checksum = 0;
    for (int round = 0; round < rounds; ++round) {
        for (int which = 0; which < 2; ++which) {
            const auto& keys = which == 0 ? chosen : ordinary;
            const std::string json = trelvano::test::ObjectOfKeys(keys);
            const std::string declined = "[\"\\ud83d\\ude00\"," + json + "]";
            bytes = which == 0 ? json.size() : bytes;
            const auto start = Clock::now();
            JsonDoc doc;
            doc.ParseUtf8(json);
            checksum += doc.GetText(keys.back()).size();
            if (engineToo) {
                std::vector<Text> names;
                checksum += static_cast<std::size_t>(doc.GetMemberNames(names, ""));
                JsonDoc other;
                checksum += other.ParseUtf8(declined) ? 1 : 0;
            }
            times[which].push_back(MicrosecondsSince(start) / 1000);
        }
    }
    const double ratio = Median(times[0]) / Median(times[1]);
    std::printf("%s, %.1f MB: %8.2f ms / ordinary keys %8.2f ms = %5.3f  goal <= 2.00  %s\n", name,
                static_cast<double>(bytes) / 1e6, Median(times[0]), Median(times[1]), ratio,
                ratio <= 2 ? "met" : "NOT MET");
    if (checksum == 0) {
        std::printf("warning: the chosen-key documents did not read\n");
    }
}

}  // namespace

int main() {
    std::printf("medians in microseconds; GetText includes the other reads of a load\n");
    const std::string billboard = BillboardJson(50);
    const std::string posts = UserPostsJson(21);
    BillboardLoad(billboard, Route::Utf8, 3);  // warm-up: iconv modules, allocator, the heap
    PrintRoutes("billboard, 50 entries", billboard.size(), 250,
                BillboardLoad(billboard, Route::Utf8, 40),
                BillboardLoad(billboard, Route::ThroughGbk, 40));
    PrintRoutes("user posts, 21 works", posts.size(), 129, UserPostsPage(posts, Route::Utf8, 20),
                UserPostsPage(posts, Route::ThroughGbk, 20));
    PrintDocumentCosts(40);

    const Text link = "https://www.iesdouyin.com/share/video/7123456789012345678/?region=CN";
    std::printf("%-30s %7zu bytes  Create + GetSubMatch %6.2f us\n", "item id in a link",
                link.size(), RegexMicroseconds(R"((\d{19}))", link, 2000));
    const Text page =
        "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
        "charset=utf-8\"></head><body>" +
        trelvano::Utf8ToGbk(posts) + "</body></html>";
    std::printf("%-30s %7zu bytes  Create + GetSubMatch %6.2f us\n", "meta charset in a page",
                page.size(), RegexMicroseconds(R"(<meta.+?charset=[^\w]?([-\w]+))", page, 50));
    PrintManyKeys(160000, 7);
    // Keys whose library hash falls into 64 slots of 2^18, and keys the engine hashes alike.
    PrintChosenKeys("120000 keys chosen against a fixed hash",
                    trelvano::test::KeysCollidingUnderStdHash(120000, 18, 64), false, 5);
    PrintChosenKeys("60000 keys the engine hashes alike", trelvano::test::KeysAlikeToEngine(60000),
                    true, 3);
    return 0;
}
