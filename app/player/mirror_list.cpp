// Splitting a joined URL text into mirrors and stepping through them.
#include "app/player/mirror_list.h"

#include "http/media_stream.h"

namespace trelvano {

QStringList SplitMirrors(const QString& joined) {
    QStringList mirrors;
    for (const QString& piece : joined.split(u',', Qt::SkipEmptyParts)) {
        QString url = piece.trimmed();
        // SkipEmptyParts drops only zero-length pieces, so a piece of blanks is caught here: "a,
        // ,b" gives "a" and "b".
        if (!url.isEmpty()) {
            mirrors.append(url);
        }
    }
    return mirrors;
}

bool IsPlayableMirror(const QUrl& url) {
    return url.isValid() && IsPlayableMediaUrl(url.toEncoded().toStdString());
}

void MirrorList::Reset(const QString& joined) {
    mirrors_ = SplitMirrors(joined);
    next_ = 0;
}

QUrl MirrorList::Next() {
    // Once past the end, each further call gives the empty URL until Reset.
    if (next_ >= mirrors_.size()) {
        return QUrl();
    }
    // Steps on as it hands out, so a failed mirror is not repeated.
    return QUrl(mirrors_.at(next_++), QUrl::TolerantMode);
}

}  // namespace trelvano
