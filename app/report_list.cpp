// Building a list in report view.
#include "app/report_list.h"

#include <QHeaderView>

namespace trelvano {

QTreeWidget* MakeReportList(QWidget* parent, std::initializer_list<ListColumn> columns) {
    auto* list = new QTreeWidget(parent);
    list->setRootIsDecorated(false);
    list->setItemsExpandable(false);
    list->setUniformRowHeights(true);
    list->setAllColumnsShowFocus(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setColumnCount(static_cast<int>(columns.size()));

    QStringList titles;
    for (const ListColumn& column : columns) {
        titles.append(QString::fromUtf8(column.title));
    }
    list->setHeaderLabels(titles);

    QHeaderView* header = list->header();
    // A stretched last section would grow back from width 0, and a minimum would keep it open.
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(0);
    header->setSectionsMovable(false);
    int index = 0;
    for (const ListColumn& column : columns) {
        header->resizeSection(index++, column.width);
    }
    return list;
}

}  // namespace trelvano
