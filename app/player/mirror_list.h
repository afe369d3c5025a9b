// The URLs of one media item: the resolver hands over several mirrors joined by ",".
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

namespace trelvano {

// The mirrors in the order to try them; blanks around each URL and empty pieces are dropped.
QStringList SplitMirrors(const QString& joined);

// Whether a mirror may be played at all: http or https with a host. file:, smb:, rtsp: and the
// like count as failed mirrors.
bool IsPlayableMirror(const QUrl& url);

// Walks through the mirrors of the item being played, one at a time.
class MirrorList {
  public:
    void Reset(const QString& joined);
    // The next mirror to try, or an empty URL once all have been tried.
    QUrl Next();

  private:
    QStringList mirrors_;
    qsizetype next_ = 0;
};

}  // namespace trelvano
