// Case-blind search over a list's rows and the steps between its matches.
#include "features/lists/row_finder.h"

#include <algorithm>

#include "text/text_slices.h"

namespace trelvano {

// Searches a lower-cased copy of a list's rows and picks the match to go to. SetRows replaces the
// whole copy in the same order, so found indexes fit the given vector until its rows change.
// MatchingRows yields ascending indexes, which the binary searches in StepToMatch and
// MatchCountText need.
void RowFinder::SetRows(const std::vector<RowCells>& rows) {
    rows_.clear();
    rows_.reserve(rows.size());
    for (const RowCells& cells : rows) {
        RowCells folded;
        folded.reserve(cells.size());
        for (const std::string& cell : cells) {
            folded.push_back(ToLowerAscii(cell));
        }
        rows_.push_back(std::move(folded));
    }
}

std::vector<int> RowFinder::MatchingRows(std::string_view query) const {
    std::vector<int> matches;
    if (query.empty()) {
        return matches;
    }
    // Folded once, the cells already are: the same match ContainsIgnoringCase makes, by find.
    const std::string folded = ToLowerAscii(std::string(query));
    for (std::size_t row = 0; row < rows_.size(); ++row) {
        const RowCells& cells = rows_[row];
        // Each cell is searched alone, so a query cannot span two cells, and a row with several
        // hits is listed once.
        if (std::any_of(cells.begin(), cells.end(), [&folded](const std::string& cell) {
                return cell.find(folded) != std::string::npos;
            })) {
            matches.push_back(static_cast<int>(row));
        }
    }
    return matches;
}

int StepToMatch(const std::vector<int>& matches, int current, FindStep step) {
    if (matches.empty()) {
        return -1;
    }
    switch (step) {
        case FindStep::Here: {
            const auto at = std::lower_bound(matches.begin(), matches.end(), std::max(current, 0));
            return at == matches.end() ? matches.front() : *at;
        }
        case FindStep::Next: {
            // Skips the current row itself: among 2, 5, 9, from 5 it gives 9, and from 9 it wraps
            // to 2.
            const auto at = std::upper_bound(matches.begin(), matches.end(), current);
            return at == matches.end() ? matches.front() : *at;
        }
        case FindStep::Previous: {
            // Among 2, 5, 9, from 5 this stops at 5 and steps back to 2; from 2 or -1 it wraps to
            // 9.
            const auto at = std::lower_bound(matches.begin(), matches.end(), current);
            return at == matches.begin() ? matches.back() : *(at - 1);
        }
    }
    return -1;
}

std::string MatchCountText(const std::vector<int>& matches, int row, bool hasQuery) {
    if (!hasQuery) {
        return "";
    }
    const auto at = std::lower_bound(matches.begin(), matches.end(), row);
    // The search may stop at a later row, hence the equality test: among 2, 5, 9, row 5 gives "2 /
    // 3", row 6 "0 / 3".
    const std::size_t place =
        at != matches.end() && *at == row ? static_cast<std::size_t>(at - matches.begin()) + 1 : 0;
    return std::to_string(place) + " / " + std::to_string(matches.size());
}

}  // namespace trelvano
