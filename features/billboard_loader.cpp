// The four billboard loads: one request, one document, one row per entry.
#include "features/billboard_loader.h"

#include <array>

#include "features/billboard_load_failure.h"
#include "features/window_roles.h"
#include "http/request_engines.h"
#include "script/json_doc.h"
#include "text/charset.h"
#include "text/number_text.h"

namespace trelvano {

namespace {

// One value of an entry: its path is prefix + index + suffix; it goes to `column`.
struct Field {
    // The pieces join around the entry's index: kBracket, 2 and "].title" give
    // "['billboard_data'][2].title", while kDotted gives "billboard_data[2].title". The suffix has
    // to begin with the bracket that the prefix leaves open.
    const char* prefix;
    const char* suffix;
    int column;
};

// A table must fill all five fields: with fewer the array still compiles, but the remaining
// entries have null prefixes, which the path building in LoadBillboard cannot use.
struct BillboardLoad {
    // Sent as billboard_type in the request's query, so hot songs ask for billboard_type=5.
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
                                   kHotTopicsList,
                                   {{{kBracket, "].title", TopicColumn::Title},
                                     {kBracket, "].rank", TopicColumn::Rank},
                                     {kBracket, "].value", TopicColumn::Heat},
                                     {kBracket, "]['extra_list'][0].link", TopicColumn::Link},
                                     {kBracket, "].count", TopicColumn::RelatedVideos}}},
                                   -1};
// The two prefixes are mixed within this table; each field carries its own, so one can be changed
// without touching the others. Topics take their link from the first element of extra_list,
// whereas videos and songs have it on the entry itself.
constexpr BillboardLoad kRisingTopics{9,
                                      kRisingTopicsList,
                                      {{{kDotted, "].title", TopicColumn::Title},
                                        {kDotted, "].rank", TopicColumn::Rank},
                                        {kDotted, "].value", TopicColumn::Heat},
                                        {kBracket, "]['extra_list'][0].link", TopicColumn::Link},
                                        {kBracket, "].count", TopicColumn::RelatedVideos}}},
                                      -1};
constexpr BillboardLoad kVideos{4,
                                kVideoList,
                                {{{kDotted, "].title", VideoColumn::Title},
                                  {kDotted, "].rank", VideoColumn::Rank},
                                  {kDotted, "].value", VideoColumn::Index},
                                  {kDotted, "].link", VideoColumn::Link},
                                  {kDotted, "].author", VideoColumn::Author}}},
                                -1};
// Length is named twice, as the target of duration and as secondsColumn, so a duration of 215 is
// shown as "215秒".
constexpr BillboardLoad kHotSongs{5,
                                  kHotSongsList,
                                  {{{kDotted, "].title", SongColumn::Name},
                                    {kDotted, "].author", SongColumn::Author},
                                    {kDotted, "].duration", SongColumn::Length},
                                    {kDotted, "].value", SongColumn::Heat},
                                    {kDotted, "].link", SongColumn::Link}}},
                                  SongColumn::Length};

// The tables have static storage, so the returned reference stays valid for the whole load.
const BillboardLoad& LoadFor(Billboard billboard) {
    switch (billboard) {
        case Billboard::HotTopics:
            return kHotTopics;
        case Billboard::RisingTopics:
            return kRisingTopics;
        case Billboard::Videos:
            return kVideos;
        // Leaves the switch for the return below it, which also gives every path out of the
        // function a value. Without a default label, compilers can warn when a new enumerator has
        // no case.
        case Billboard::HotSongs:
            break;
    }
    return kHotSongs;
}

}  // namespace

void LoadBillboard(UiHost& ui, const ServiceHosts& hosts, Billboard billboard,
                   LoadGenerations::Ticket& ticket) {
    const BillboardLoad& load = LoadFor(billboard);
    JsonDoc doc;
    const Text url = "https://" + hosts.creatorHost +
                     "/aweme/v1/creator/data/billboard/?billboard_type=" + DecimalText(load.type);
    // A load that is already superseded ends here, before it costs a request.
    if (!ticket.GoesOn()) {
        return;
    }
    // Must outlive the request, since the options hold pointers into it; LoadFailureNote later
    // reads it to explain a failure.
    LoadExchange exchange;
    HttpRequestOptions options;
    options.statusText = &exchange.statusText;
    options.certificateRefused = &exchange.certificateRefused;
    // A Refresh or the closing window ends a request that a slow server holds.
    options.cancelled = [&ticket] { return !ticket.GoesOn(); };
    const Text answer = WinHttpApiRequest(url, options);
    // A load that brings no billboard says why inside its empty list; an empty billboard is no
    // failure. A load superseded meanwhile leaves the list to the newer one.
    if (!doc.ParseUtf8(answer) || doc.GetType("billboard_data") != JsonTypeCode::Array) {
        // EndRow is owed only when BeginRow answered true, here and in the row loop.
        if (ticket.BeginRow()) {
            ui.ListSetPlaceholder(load.list, LoadFailureNote(exchange));
            ticket.EndRow();
        }
        return;
    }
    // An empty array gives 0, so the loop adds no row and no placeholder is set.
    const int count = doc.GetCount("billboard_data");
    const Text seconds = Utf8ToGbk("秒");
    for (int i = 0; i < count; ++i) {
        const Text index = DecimalText(i);
        // All five values are read before BeginRow, so only list calls stand between it and
        // EndRow. The size must match that of BillboardLoad::fields, because both are indexed by
        // f.
        std::array<Text, 5> values;
        for (std::size_t f = 0; f < load.fields.size(); ++f) {
            const Field& field = load.fields[f];
            values[f] = doc.GetText(field.prefix + index + field.suffix);
        }
        // Rows appended so far stay: a refusal at i = 3 leaves entries 0 to 2 in the list and
        // drops the rest.
        if (!ticket.BeginRow()) {
            return;
        }
        // The cells go to the row the list reports rather than to i, so the two need not agree.
        const int row = ui.ListAppendRow(load.list);
        for (std::size_t f = 0; f < load.fields.size(); ++f) {
            const int column = load.fields[f].column;
            ui.ListSetCell(load.list, row, column,
                           column == load.secondsColumn ? values[f] + seconds : values[f]);
        }
        ticket.EndRow();
    }
}

void LoadBillboard(UiHost& ui, const ServiceHosts& hosts, Billboard billboard) {
    // Local to this call, so no other load is begun on it to supersede this one. It is declared
    // before the ticket and therefore destroyed after it.
    LoadGenerations alone;
    LoadGenerations::Ticket ticket = alone.Begin(ui);
    LoadBillboard(ui, hosts, billboard, ticket);
}

void LoadAllBillboards(UiHost& ui, const ServiceHosts& hosts, LoadGenerations::Ticket& ticket) {
    for (Billboard billboard :
         {Billboard::HotTopics, Billboard::RisingTopics, Billboard::Videos, Billboard::HotSongs}) {
        // LoadBillboard returns nothing, so the ticket is asked again between billboards. One that
        // failed does not stop the next; a superseded load does.
        if (!ticket.GoesOn()) {
            return;
        }
        LoadBillboard(ui, hosts, billboard, ticket);
    }
}

void LoadAllBillboards(UiHost& ui, const ServiceHosts& hosts) {
    LoadGenerations alone;
    // One ticket covers all four billboards, so they count as a single load.
    LoadGenerations::Ticket ticket = alone.Begin(ui);
    LoadAllBillboards(ui, hosts, ticket);
}

}  // namespace trelvano
