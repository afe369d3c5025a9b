// Storing each completed billboard load and marking how its rows moved.
#include "features/lists/billboard_history.h"

#include <charconv>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "features/ui/window_roles.h"
#include "script/json_doc.h"
#include "text/charset.h"
#include "text/number_text.h"

namespace trelvano {

namespace {

// Where a billboard's cells are; -1 where it has no such cell.
struct Cells {
    int rank;
    int title;
    int value;
    int link;
    int change;
};

Cells CellsOf(Billboard billboard) {
    switch (billboard) {
        case Billboard::HotTopics:
        case Billboard::RisingTopics:
            return {TopicColumn::Rank, TopicColumn::Title, TopicColumn::Heat, -1,
                    TopicColumn::Change};
        case Billboard::Videos:
            return {VideoColumn::Rank, VideoColumn::Title, VideoColumn::Index, VideoColumn::Link,
                    VideoColumn::Change};
        case Billboard::HotSongs:
            break;
    }
    return {-1, SongColumn::Name, SongColumn::Heat, SongColumn::Link, SongColumn::Change};
}

// The service's own number for a billboard: what the history files it under.
int StoredCode(Billboard billboard) {
    switch (billboard) {
        case Billboard::HotTopics:
            return 1;
        case Billboard::RisingTopics:
            return 9;
        case Billboard::Videos:
            return 4;
        case Billboard::HotSongs:
            break;
    }
    return 5;
}

std::optional<std::int64_t> WholeNumber(const Text& text) {
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return value;
}

const Text& Cell(const ListRow& row, int column) {
    static const Text kNone;
    return column >= 0 && static_cast<std::size_t>(column) < row.size()
               ? row[static_cast<std::size_t>(column)]
               : kNone;
}

}  // namespace

Text MovementText(std::optional<int> previousRank, int rank) {
    if (!previousRank) {
        return Utf8ToGbk("新");
    }
    if (*previousRank == rank) {
        return Utf8ToGbk("–");
    }
    return Utf8ToGbk(*previousRank > rank ? "↑" : "↓") +
           DecimalText(*previousRank > rank ? *previousRank - rank : rank - *previousRank);
}

HistoryRow HistoryRowOf(Billboard billboard, const ListRow& row, int position, const Text& cover) {
    const Cells cells = CellsOf(billboard);
    HistoryRow stored;
    // A rank the answer does not give (songs have none) is the row's place in the list.
    const std::optional<std::int64_t> rank = WholeNumber(Cell(row, cells.rank));
    stored.rank = rank && *rank > 0 && *rank < (1 << 30) ? static_cast<int>(*rank) : position + 1;
    stored.title = GbkToUtf8(Cell(row, cells.title));
    stored.hotValue = WholeNumber(Cell(row, cells.value));
    // Videos and songs carry their item's link; a topic's link is only of one of its videos,
    // which changes from load to load, so a topic is known by its title.
    const Text& link = Cell(row, cells.link);
    stored.key = link.empty() ? stored.title : GbkToUtf8(link);
    stored.cover = GbkToUtf8(cover);
    return stored;
}

std::vector<Text> BillboardCovers(const Text& answer) {
    std::vector<Text> covers;
    JsonDoc doc;
    if (!doc.ParseUtf8(answer) || doc.GetType("billboard_data") != JsonTypeCode::Array) {
        return covers;
    }
    const int count = doc.GetCount("billboard_data");
    for (int i = 0; i < count; ++i) {
        covers.push_back(doc.GetText("billboard_data[" + DecimalText(i) + "].img_url"));
    }
    return covers;
}

std::optional<Billboard> BillboardOfList(ListControl list) {
    for (Billboard billboard :
         {Billboard::HotTopics, Billboard::RisingTopics, Billboard::Videos, Billboard::HotSongs}) {
        if (BillboardList(billboard) == list) {
            return billboard;
        }
    }
    return std::nullopt;
}

void BillboardHistory::LoadCompleted(Billboard billboard, std::vector<ListRow> rows,
                                     const Text& answer, const LoadGenerations::Ticket& ticket) {
    // The rows are made ready for storing on the history's thread; the window's thread reads
    // them afterwards, when the answer it is handed comes back.
    auto stored = std::make_shared<std::vector<HistoryRow>>();
    auto makeRows = [billboard, rows = std::move(rows), answer, stored] {
        const std::vector<Text> covers = BillboardCovers(answer);
        stored->reserve(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            stored->push_back(HistoryRowOf(billboard, rows[i], static_cast<int>(i),
                                           i < covers.size() ? covers[i] : Text()));
        }
        return *stored;
    };
    const auto stillWanted = [ticket] { return ticket.GoesOn(); };
    service_.StoreLoad(
        StoredCode(billboard), std::move(makeRows), stillWanted,
        [this, billboard, stored, ticket](const std::map<std::string, int>& previous) {
            // Before the first stored load there is nothing to move from: the
            // column stays empty rather than calling every row new.
            if (ticket.GoesOn() && !previous.empty()) {
                ShowMovement(billboard, *stored, previous);
            }
        });
}

void BillboardHistory::ShowMovement(Billboard billboard, const std::vector<HistoryRow>& rows,
                                    const std::map<std::string, int>& previous) {
    // The rows are still this load's only while no newer load has begun; each cell is checked
    // against its title all the same.
    const ListControl list = BillboardList(billboard);
    const Cells cells = CellsOf(billboard);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const HistoryRow& row = rows[i];
        const int at = static_cast<int>(i);
        if (GbkToUtf8(ui_.ListGetCell(list, at, cells.title)) != row.title) {
            return;
        }
        const auto found = previous.find(row.key);
        ui_.ListSetCell(
            list, at, cells.change,
            MovementText(found == previous.end() ? std::nullopt : std::optional<int>(found->second),
                         row.rank));
    }
}

void BillboardHistory::ReadTrend(ListControl list, int row,
                                 std::function<void(TrendSeries)> onWindow) {
    const std::optional<Billboard> billboard = BillboardOfList(list);
    if (!billboard || row < 0 || row >= ui_.ListRowCount(list)) {
        return;
    }
    ListRow cells;
    for (int column = 0; column <= CellsOf(*billboard).change; ++column) {
        cells.push_back(ui_.ListGetCell(list, row, column));
    }
    service_.ReadTrend(StoredCode(*billboard), HistoryRowOf(*billboard, cells, row, "").key,
                       std::move(onWindow));
}

}  // namespace trelvano
