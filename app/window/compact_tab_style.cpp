// Tab padding of the window's tab control.
#include "app/window/compact_tab_style.h"

namespace trelvano {

namespace {
constexpr int kTabHorizontalPadding = 12;  // both sides together
}

CompactTabStyle::CompactTabStyle() : QProxyStyle() {}

int CompactTabStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                                 const QWidget* widget) const {
    if (metric == PM_TabBarTabHSpace) {
        return kTabHorizontalPadding;
    }
    return QProxyStyle::pixelMetric(metric, option, widget);
}

}  // namespace trelvano
