// Which menu entry and which key open the trend of a billboard row.
#pragma once

#include <functional>

class QAction;

namespace trelvano {

class MainWindow;
enum class ListControl;

// 查看走势 on the right-click menu of the topic and song billboards, and Ctrl+T on any
// billboard page (the video list's right click opens the video's page, so there it is the key
// alone). `open` gets the billboard list shown.
QAction* ConnectTrendGesture(MainWindow& window, std::function<void(ListControl list)> open);

}  // namespace trelvano
