// The four billboard loads: one request, one document, one row per entry.
#include "features/billboard_loader.h"

#include <array>

#include "http/request_engines.h"
#include "script/json_doc.h"
#include "text/charset.h"
#include "text/number_text.h"

namespace trelvano {

namespace {

// One value of an entry: its path is prefix + index + suffix; it goes to `column`.
struct Field {
    const char* prefix;
    const char* suffix;
    int column;
};

struct BillboardLoad {
    int type;
    ListControl list;
    // In the order the values are read.
    std::array<Field, 5> fields;
    // The column whose text gets "秒" appended (song lengths), or -1.
    int secondsColumn;
};

constexpr const char* kBracket = "['billboard_data'][";
constexpr const char* kDotted = "billboard_data[";

constexpr BillboardLoad kHotTopics{1,
                                   ListControl::超级列表框4,
                                   {{{kBracket, "].title", 1},
                                     {kBracket, "].rank", 0},
                                     {kBracket, "].value", 2},
                                     {kBracket, "]['extra_list'][0].link", 3},
                                     {kBracket, "].count", 4}}},
                                   -1};
constexpr BillboardLoad kRisingTopics{9,
                                      ListControl::超级列表框5,
                                      {{{kDotted, "].title", 1},
                                        {kDotted, "].rank", 0},
                                        {kDotted, "].value", 2},
                                        {kBracket, "]['extra_list'][0].link", 3},
                                        {kBracket, "].count", 4}}},
                                      -1};
constexpr BillboardLoad kVideos{4,
                                ListControl::超级列表框6,
                                {{{kDotted, "].title", 1},
                                  {kDotted, "].rank", 0},
                                  {kDotted, "].value", 2},
                                  {kDotted, "].link", 3},
                                  {kDotted, "].author", 4}}},
                                -1};
constexpr BillboardLoad kHotSongs{5,
                                  ListControl::超级列表框1,
                                  {{{kDotted, "].title", 0},
                                    {kDotted, "].author", 1},
                                    {kDotted, "].duration", 2},
                                    {kDotted, "].value", 3},
                                    {kDotted, "].link", 4}}},
                                  2};

const BillboardLoad& LoadFor(Billboard billboard) {
    switch (billboard) {
        case Billboard::HotTopics:
            return kHotTopics;
        case Billboard::RisingTopics:
            return kRisingTopics;
        case Billboard::Videos:
            return kVideos;
        case Billboard::HotSongs:
            break;
    }
    return kHotSongs;
}

}  // namespace

void LoadBillboard(UiHost& ui, const ServiceHosts& hosts, Billboard billboard) {
    const BillboardLoad& load = LoadFor(billboard);
    JsonDoc doc;
    const Text url = "https://" + hosts.creatorHost +
                     "/aweme/v1/creator/data/billboard/?billboard_type=" + DecimalText(load.type);
    if (!doc.ParseUtf8(WinHttpApiRequest(url))) {
        return;
    }
    const int count = doc.GetCount("billboard_data");
    const Text seconds = Utf8ToGbk("秒");
    for (int i = 0; i < count; ++i) {
        const Text index = DecimalText(i);
        std::array<Text, 5> values;
        for (std::size_t f = 0; f < load.fields.size(); ++f) {
            const Field& field = load.fields[f];
            values[f] = doc.GetText(field.prefix + index + field.suffix);
        }
        const int row = ui.ListAppendRow(load.list);
        for (std::size_t f = 0; f < load.fields.size(); ++f) {
            const int column = load.fields[f].column;
            ui.ListSetCell(load.list, row, column,
                           column == load.secondsColumn ? values[f] + seconds : values[f]);
        }
    }
}

void LoadAllBillboards(UiHost& ui, const ServiceHosts& hosts) {
    for (Billboard billboard :
         {Billboard::HotTopics, Billboard::RisingTopics, Billboard::Videos, Billboard::HotSongs}) {
        if (ui.IsClosing()) {
            return;
        }
        LoadBillboard(ui, hosts, billboard);
    }
}

}  // namespace trelvano
