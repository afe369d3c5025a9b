// The four billboard loads: one request, one document, one row per entry.
#include "features/lists/billboard_loader.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <utility>

#include "features/lists/billboard_history.h"
#include "features/lists/billboard_load_failure.h"
#include "features/service/service_cookie.h"
#include "features/ui/window_roles.h"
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
                                   kHotTopicsList,
                                   {{{kBracket, "].title", TopicColumn::Title},
                                     {kBracket, "].rank", TopicColumn::Rank},
                                     {kBracket, "].value", TopicColumn::Heat},
                                     {kBracket, "]['extra_list'][0].link", TopicColumn::Link},
                                     {kBracket, "].count", TopicColumn::RelatedVideos}}},
                                   -1};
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
constexpr BillboardLoad kHotSongs{5,
                                  kHotSongsList,
                                  {{{kDotted, "].title", SongColumn::Name},
                                    {kDotted, "].author", SongColumn::Author},
                                    {kDotted, "].duration", SongColumn::Length},
                                    {kDotted, "].value", SongColumn::Heat},
                                    {kDotted, "].link", SongColumn::Link}}},
                                  SongColumn::Length};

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

// How many rows go to the window in one step. Adding a thousand rows takes the GUI thread a few
// milliseconds, and every step costs one repaint of the list; a bound keeps even an answer of
// tens of thousands of entries from holding the window still in one piece.
constexpr std::size_t kRowsPerStep = 1000;

// Hands the rows over in steps, in their order. Each step asks on the window's side whether its
// load still goes on, so a step that lands after a newer load has begun adds nothing. Answers
// whether every step landed.
bool AppendInSteps(UiHost& ui, ListControl list, std::vector<ListRow> rows,
                   const LoadGenerations::Ticket& ticket) {
    const auto stillWanted = [ticket] { return ticket.GoesOn(); };
    for (std::size_t first = 0; first < rows.size(); first += kRowsPerStep) {
        const auto from = rows.begin() + static_cast<std::ptrdiff_t>(first);
        const auto to =
            rows.begin() + static_cast<std::ptrdiff_t>(std::min(rows.size(), first + kRowsPerStep));
        std::vector<ListRow> step(std::make_move_iterator(from), std::make_move_iterator(to));
        if (!ui.ListAppendRows(list, std::move(step), stillWanted)) {
            return false;
        }
    }
    return true;
}

}  // namespace

ListControl BillboardList(Billboard billboard) {
    return LoadFor(billboard).list;
}

std::optional<std::vector<ListRow>> BillboardRows(Billboard billboard, const Text& answer) {
    const BillboardLoad& load = LoadFor(billboard);
    JsonDoc doc;
    if (!doc.ParseUtf8(answer) || doc.GetType("billboard_data") != JsonTypeCode::Array) {
        return std::nullopt;
    }
    const int count = doc.GetCount("billboard_data");
    const Text seconds = Utf8ToGbk("秒");
    std::vector<ListRow> rows(static_cast<std::size_t>(count), ListRow(load.fields.size()));
    for (int i = 0; i < count; ++i) {
        const Text index = DecimalText(i);
        ListRow& row = rows[static_cast<std::size_t>(i)];
        for (const Field& field : load.fields) {
            Text value = doc.GetText(field.prefix + index + field.suffix);
            if (field.column == load.secondsColumn) {
                value += seconds;
            }
            row[static_cast<std::size_t>(field.column)] = std::move(value);
        }
    }
    return rows;
}

void LoadBillboard(UiHost& ui, const ServiceHosts& hosts, Billboard billboard,
                   LoadGenerations::Ticket& ticket, BillboardHistory* history) {
    const BillboardLoad& load = LoadFor(billboard);
    const Text url = "https://" + hosts.creatorHost +
                     "/aweme/v1/creator/data/billboard/?billboard_type=" + DecimalText(load.type);
    if (!ticket.GoesOn()) {
        return;
    }
    LoadExchange exchange;
    HttpRequestOptions options;
    options.statusText = &exchange.statusText;
    options.certificateRefused = &exchange.certificateRefused;
    // A Refresh or the closing window ends a request that a slow server holds.
    options.cancelled = [&ticket] { return !ticket.GoesOn(); };
    Text cookie;
    AddServiceCookie(hosts, url, options, cookie);
    const Text answer = WinHttpApiRequest(url, options);
    std::optional<std::vector<ListRow>> rows = BillboardRows(billboard, answer);
    // A load that brings no billboard says why inside its empty list; an empty billboard is no
    // failure. A load superseded meanwhile leaves the list to the newer one.
    if (!rows) {
        if (ticket.BeginRow()) {
            ui.ListSetPlaceholder(load.list, LoadFailureNote(exchange));
            ticket.EndRow();
        }
        return;
    }
    // An empty billboard is kept out of the history: it would make every row of the next load
    // look new.
    std::vector<ListRow> shown = history != nullptr ? *rows : std::vector<ListRow>();
    if (AppendInSteps(ui, load.list, std::move(*rows), ticket) && !shown.empty()) {
        history->LoadCompleted(billboard, std::move(shown), answer, ticket);
    }
}

void LoadBillboard(UiHost& ui, const ServiceHosts& hosts, Billboard billboard) {
    LoadGenerations alone;
    LoadGenerations::Ticket ticket = alone.Begin(ui);
    LoadBillboard(ui, hosts, billboard, ticket);
}

void LoadAllBillboards(UiHost& ui, const ServiceHosts& hosts, LoadGenerations::Ticket& ticket,
                       BillboardHistory* history) {
    for (Billboard billboard :
         {Billboard::HotTopics, Billboard::RisingTopics, Billboard::Videos, Billboard::HotSongs}) {
        if (!ticket.GoesOn()) {
            return;
        }
        LoadBillboard(ui, hosts, billboard, ticket, history);
    }
}

void LoadAllBillboards(UiHost& ui, const ServiceHosts& hosts) {
    LoadGenerations alone;
    LoadGenerations::Ticket ticket = alone.Begin(ui);
    LoadAllBillboards(ui, hosts, ticket);
}

}  // namespace trelvano
