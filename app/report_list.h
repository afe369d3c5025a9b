// The lists of the main window: report view with titled columns of fixed widths.
#pragma once

#include <QTreeWidget>
#include <initializer_list>

namespace trelvano {

struct ListColumn {
    const char* title;  // UTF-8
    int width;          // 0 hides the column while it still holds text
};

// A list in report view: one row per item, whole rows selected, one row at a time.
QTreeWidget* MakeReportList(QWidget* parent, std::initializer_list<ListColumn> columns);

}  // namespace trelvano
