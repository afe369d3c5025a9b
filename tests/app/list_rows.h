// Rows for the window's list tests: numbered rows to act on, and where a row sits on screen.
#pragma once

#include <QPoint>
#include <QTreeWidget>
#include <string>

#include "features/ui/ui_host.h"

namespace trelvano {

// Appends `rows` rows to `list`, numbered from 0 in their first column.
inline void FillRows(UiHost& host, ListControl list, int rows) {
    for (int row = 0; row < rows; ++row) {
        host.ListSetCell(list, host.ListAppendRow(list), 0, std::to_string(row));
    }
}

inline QPoint RowCenter(QTreeWidget* list, int row) {
    return list->visualItemRect(list->topLevelItem(row)).center();
}

}  // namespace trelvano
