// A small window with one billboard row's trend: its rank in every stored load that held it,
// and its hot value where the billboard has one. Drawn by a painter of its own; hovering a point
// tells its time, rank and value.
#pragma once

#include <QPointF>
#include <QString>
#include <QWidget>
#include <vector>

#include "features/history/history_service.h"

namespace trelvano {

class TrendChart : public QWidget {
    Q_OBJECT
  public:
    TrendChart(std::vector<TrendPoint> points, QWidget* parent = nullptr);

    const std::vector<TrendPoint>& Points() const { return points_; }
    // Where the rank of point `index` is drawn, in the chart's coordinates.
    QPointF RankPointAt(int index) const;
    // What hovering point `index` tells.
    QString TipFor(int index) const;
    // The point drawn within a few pixels of `position`, or -1.
    int PointNear(const QPointF& position) const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

  private:
    QRectF PlotArea() const;
    void DrawAxes(class QPainter& painter, const QRectF& area) const;
    void DrawValues(class QPainter& painter, const QRectF& area) const;

    std::vector<TrendPoint> points_;
    int worstRank_ = 1;
    qint64 lowValue_ = 0;
    qint64 highValue_ = 0;
    bool hasValues_ = false;
};

class TrendWindow : public QWidget {
    Q_OBJECT
  public:
    // `title` is the row's title as the list shows it.
    TrendWindow(const QString& title, TrendSeries series, QWidget* parent = nullptr);

    TrendChart* Chart() const { return chart_; }
    // The line that says how many loads the chart covers and since when.
    QString Summary() const;

  private:
    TrendChart* chart_;
    QString summary_;
};

}  // namespace trelvano
