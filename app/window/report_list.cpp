// Building a list in report view, and painting its line for when it is empty.
#include "app/window/report_list.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QPainter>

namespace trelvano {

namespace {
// Room between the line and the edges of the list's viewport.
constexpr int kPlaceholderMargin = 6;
}  // namespace

ReportList::ReportList(QWidget* parent) : QTreeWidget(parent) {}

void ReportList::SetPlaceholder(const QString& text) {
    if (placeholder_ != text) {
        placeholder_ = text;
        viewport()->update();
    }
}

void ReportList::paintEvent(QPaintEvent* event) {
    QTreeWidget::paintEvent(event);
    if (placeholder_.isEmpty() || topLevelItemCount() > 0) {
        return;
    }
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::PlaceholderText));
    const QRect room = viewport()->rect().adjusted(kPlaceholderMargin, kPlaceholderMargin,
                                                   -kPlaceholderMargin, -kPlaceholderMargin);
    const QString line =
        painter.fontMetrics().elidedText(placeholder_, Qt::ElideRight, room.width());
    painter.drawText(room, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, line);
}

ReportList* MakeReportList(QWidget* parent, std::initializer_list<ListColumn> columns) {
    auto* list = new ReportList(parent);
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
