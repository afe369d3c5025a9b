// The media framework's settings, through the environment it reads when it starts.
#include "app/player/media_framework_choice.h"

#include <QByteArray>
#include <QtGlobal>

namespace trelvano {

void ChooseMediaFramework() {
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND")) {
        qputenv("QT_MEDIA_BACKEND", "gstreamer");
    }
    // A ranking the person gave for either HTTP source is theirs to keep.
    QByteArray ranks = qgetenv("GST_PLUGIN_FEATURE_RANK");
    if (ranks.contains("curlhttpsrc") || ranks.contains("souphttpsrc")) {
        return;
    }
    ranks.append(ranks.isEmpty() ? "" : ",").append("curlhttpsrc:MAX");
    qputenv("GST_PLUGIN_FEATURE_RANK", ranks);
}

}  // namespace trelvano
