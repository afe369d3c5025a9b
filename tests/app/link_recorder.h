// Stands in for the desktop's browser: records the links handed to the default handler.
#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

namespace trelvano {

class LinkRecorder : public QObject {
    Q_OBJECT
  public:
    QList<QUrl> opened;

  public slots:
    void Open(const QUrl& url) { opened.append(url); }
};

}  // namespace trelvano
