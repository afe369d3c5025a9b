// A style for the tab bar of the window's tab control whose tabs are as narrow as a native tab
// control draws them.
#pragma once

#include <QProxyStyle>

namespace trelvano {

// Qt's default tab padding makes the seven tab captions too wide for its 520 pixels; a
// native tab control leaves about 6 pixels on either side of a caption, and so does this style.
class CompactTabStyle : public QProxyStyle {
  public:
    CompactTabStyle();

    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
};

}  // namespace trelvano
