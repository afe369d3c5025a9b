// Measures how long the GUI thread goes without handling events: a 5 ms timer notes the gaps
// between its ticks.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <vector>

namespace trelvano::bench {

class GuiStallMeter : public QObject {
  public:
    GuiStallMeter();

    // Starts measuring afresh.
    void Start();
    void Stop();
    // The longest gap between ticks so far, in ms (a tick is due every 5 ms).
    qint64 LongestGapMs() const { return longest_; }
    // How many gaps were longer than `ms`.
    int GapsLongerThan(qint64 ms) const;

  private:
    void Tick();

    QTimer ticker_;
    QElapsedTimer sinceTick_;
    qint64 longest_ = 0;
    std::vector<qint64> longGaps_;
};

}  // namespace trelvano::bench
