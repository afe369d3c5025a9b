// Finding rows of a list by a piece of their text. Rows are held folded once, so a keystroke is
// one pass of plain searches; rows are only found, never hidden or reordered.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace trelvano {

// The cells of one row, UTF-8. UTF-8 and not the program's GBK: no byte of a multi-byte UTF-8
// character is ASCII, so a Latin letter of the query never matches the trail byte of a Chinese
// character, as it would in GBK.
using RowCells = std::vector<std::string>;

class RowFinder {
  public:
    void SetRows(const std::vector<RowCells>& rows);
    int RowCount() const { return static_cast<int>(rows_.size()); }

    // The rows, in order, with a cell that holds `query`, Latin letters A-Z matching a-z and
    // every other character only itself; none for an empty query. Any bytes are safe here.
    std::vector<int> MatchingRows(std::string_view query) const;

  private:
    std::vector<RowCells> rows_;  // folded to lower case
};

enum class FindStep {
    Here,      // the first match at or after the current row: typing keeps a row that still holds
    Next,      // the first match after it
    Previous,  // the last match before it
};

// The row a find goes to from `current` (-1 for none) among `matches` (ascending), wrapping
// around at either end; -1 when nothing matches.
int StepToMatch(const std::vector<int>& matches, int current, FindStep step);

// "3 / 17": the place of `row` among `matches`, 0 when it is not one of them; "" with no query.
std::string MatchCountText(const std::vector<int>& matches, int row, bool hasQuery);

}  // namespace trelvano
