// Drawing one row's trend: ranks as a line with rank 1 on top, hot values as a second line on
// their own scale at the right.
#include "app/window/trend_window.h"

#include <QDateTime>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <utility>

namespace trelvano {

namespace {

// Draws the history of one row as a chart inside its own window. TrendWindow writes its summary
// from the series and then hands the points to TrendChart, which finds the extremes once and keeps
// the points unchanged. Painting and hovering both get positions from RankPointAt, so a tip
// matches the point drawn under the mouse. Long series are thinned for drawing only; hovering
// still searches all the points.
constexpr qreal kMargin = 36;
constexpr qreal kHoverReach = 8;
// Above this many points the lines are thinned and drawn with a solid pen 1 pixel wide, and the
// dots are left out.
constexpr qsizetype kMostDots = 200;

// Gives local time, which is what fromMSecsSinceEpoch uses by default.
QString TimeText(std::int64_t ms) {
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// A line of thousands of points drawn as it looks: in each column of pixels only its lowest and
// highest point, so that drawing takes as long for ten thousand loads as for a few hundred.
QPolygonF Thinned(const QPolygonF& line) {
    if (line.size() <= kMostDots) {
        return line;
    }
    QPolygonF thin;
    qsizetype first = 0;
    // Each pass takes one run of neighbours with the same whole x, so the points must come in
    // order of x. Heights 5, 2, 9, 4 in one column leave 2 and 9.
    while (first < line.size()) {
        const auto column = static_cast<int>(line[first].x());
        qsizetype low = first;
        qsizetype high = first;
        qsizetype next = first;
        for (; next < line.size() && static_cast<int>(line[next].x()) == column; ++next) {
            low = line[next].y() < line[low].y() ? next : low;
            high = line[next].y() > line[high].y() ? next : high;
        }
        // The two are added in their original order, so the line doesn't run backwards within a
        // column.
        thin.append(line[std::min(low, high)]);
        // A column with one point, or with all points at one height, adds a single point.
        if (low != high) {
            thin.append(line[std::max(low, high)]);
        }
        // The point at first always matches its own column, so next has moved on and the loop
        // ends.
        first = next;
    }
    return thin;
}

}  // namespace

TrendChart::TrendChart(std::vector<TrendPoint> points, QWidget* parent)
    : QWidget(parent), points_(std::move(points)) {
    // Without tracking, move events would arrive only while a mouse button is held, and the tips
    // depend on them.
    setMouseTracking(true);
    setMinimumSize(360, 220);
    for (const TrendPoint& point : points_) {
        worstRank_ = std::max(worstRank_, point.rank);
        if (point.hotValue) {
            // The first value found becomes both bounds, whatever the members held before;
            // hasValues_ is therefore set only after both lines have read it.
            lowValue_ = hasValues_ ? std::min<qint64>(lowValue_, *point.hotValue) : *point.hotValue;
            highValue_ =
                hasValues_ ? std::max<qint64>(highValue_, *point.hotValue) : *point.hotValue;
            hasValues_ = true;
        }
    }
}

QRectF TrendChart::PlotArea() const {
    // Leaves 36 pixels left, right and below for the labels and 18 above. At the minimum size of
    // 360 by 220 the area starts at (36, 18) and measures 288 by 166.
    return QRectF(kMargin, kMargin / 2, width() - 2 * kMargin, height() - 1.5 * kMargin);
}

// Points are spaced evenly by index, not by time. In an area of 288 by 166 at (36, 18), with five
// points and worst rank 11, rank 6 at index 2 lands at x 36 + 288 * 2 / 4 = 180 and y 18 + 166 * 5
// / 10 = 101.
QPointF TrendChart::RankPointAt(int index) const {
    const QRectF area = PlotArea();
    const auto count = static_cast<qreal>(points_.size());
    // A single point goes to the middle, which also avoids dividing by zero.
    const qreal x =
        count <= 1 ? area.center().x() : area.left() + area.width() * index / (count - 1);
    // If no rank is worse than 1 there is no range to divide by, and the line lies on the top
    // edge.
    const qreal share =
        worstRank_ <= 1 ? 0
                        : static_cast<qreal>(points_[static_cast<std::size_t>(index)].rank - 1) /
                              (worstRank_ - 1);
    return {x, area.top() + area.height() * share};
}

QString TrendChart::TipFor(int index) const {
    const TrendPoint& point = points_[static_cast<std::size_t>(index)];
    QString tip = QStringLiteral("%1\n排名 %2").arg(TimeText(point.loadedAtMs)).arg(point.rank);
    if (point.hotValue) {
        tip += QStringLiteral("\n热度 %1").arg(*point.hotValue);
    }
    return tip;
}

// Measures to the rank points, not to the hot value line. Where several are within reach the
// earliest wins, not the nearest; -1 means none.
int TrendChart::PointNear(const QPointF& position) const {
    for (int i = 0; i < static_cast<int>(points_.size()); ++i) {
        const QPointF delta = RankPointAt(i) - position;
        if (std::hypot(delta.x(), delta.y()) <= kHoverReach) {
            return i;
        }
    }
    return -1;
}

void TrendChart::mouseMoveEvent(QMouseEvent* event) {
    const int index = PointNear(event->position());
    if (index >= 0) {
        QToolTip::showText(event->globalPosition().toPoint(), TipFor(index), this);
    } else {
        QToolTip::hideText();
    }
}

void TrendChart::DrawAxes(QPainter& painter, const QRectF& area) const {
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(area);
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(QRectF(0, area.top() - 8, kMargin - 4, 16), Qt::AlignRight,
                     QStringLiteral("1"));
    // The bottom edge stands for the worst rank in this series, so the scale differs from row to
    // row.
    painter.drawText(QRectF(0, area.bottom() - 8, kMargin - 4, 16), Qt::AlignRight,
                     QString::number(worstRank_));
    if (!points_.empty()) {
        const QRectF below(area.left(), area.bottom() + 4, area.width(), 16);
        painter.drawText(below, Qt::AlignLeft, TimeText(points_.front().loadedAtMs));
        painter.drawText(below, Qt::AlignRight, TimeText(points_.back().loadedAtMs));
    }
}

void TrendChart::DrawValues(QPainter& painter, const QRectF& area) const {
    QPolygonF line;
    // At least 1, so that equal values don't divide by zero; they then lie on the bottom edge.
    // With values from 100 to 300, 150 is drawn a quarter of the way up.
    const qreal span = static_cast<qreal>(std::max<qint64>(1, highValue_ - lowValue_));
    for (int i = 0; i < static_cast<int>(points_.size()); ++i) {
        const std::optional<std::int64_t>& value = points_[static_cast<std::size_t>(i)].hotValue;
        // A point without a value is left out, and the line joins its neighbours straight across
        // the gap.
        if (value) {
            line.append(QPointF(
                RankPointAt(i).x(),
                area.bottom() - area.height() * static_cast<qreal>(*value - lowValue_) / span));
        }
    }
    painter.setPen(
        QPen(QColor(230, 140, 30), 1, line.size() <= kMostDots ? Qt::DashLine : Qt::SolidLine));
    painter.drawPolyline(Thinned(line));
}

// The ranks are painted last so that they lie over the hot values where the two lines cross.
void TrendChart::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = PlotArea();
    DrawAxes(painter, area);
    if (hasValues_) {
        DrawValues(painter, area);
    }
    QPolygonF ranks;
    ranks.reserve(static_cast<qsizetype>(points_.size()));
    for (int i = 0; i < static_cast<int>(points_.size()); ++i) {
        ranks.append(RankPointAt(i));
    }
    // A wide pen is stroked into a path first, which for a zig-zag of many hundred segments
    // takes the raster engine a long while; a thin one is drawn directly.
    painter.setPen(QPen(QColor(40, 110, 200), ranks.size() <= kMostDots ? 2 : 1));
    painter.drawPolyline(Thinned(ranks));
    // Dots only where they stay apart; a row seen in thousands of loads is a line.
    if (ranks.size() <= kMostDots) {
        painter.setBrush(QColor(40, 110, 200));
        for (const QPointF& at : ranks) {
            painter.drawEllipse(at, 3, 3);
        }
    }
}

TrendWindow::TrendWindow(const QString& title, TrendSeries series, QWidget* parent)
    : QWidget(parent, Qt::Window) {
    // Closing deletes the window, so it must be created with new, and a plain pointer to it
    // dangles afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("走势：%1").arg(title));
    // Has to be composed before the points are moved into the chart below, which leaves the series
    // without them.
    summary_ = series.points.empty() ? QStringLiteral("历史中还没有这一行")
                                     : QStringLiteral("共 %1 次加载，自 %2 起")
                                           .arg(series.points.size())
                                           .arg(TimeText(series.points.front().loadedAtMs));
    auto* layout = new QVBoxLayout(this);
    auto* summary = new QLabel(summary_, this);
    summary->setTextFormat(Qt::PlainText);
    layout->addWidget(summary);
    chart_ = new TrendChart(std::move(series.points), this);
    layout->addWidget(chart_, 1);
    resize(480, 300);
}

QString TrendWindow::Summary() const {
    return summary_;
}

}  // namespace trelvano
