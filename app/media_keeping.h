// "Keep what you watch" made and wired for the window: the saving thread, its progress window,
// and the actions that save rows, the playing item and the works list as CSV.
#pragma once

#include <QObject>
#include <QString>
#include <memory>

#include "app/keep_actions.h"
#include "features/media_saver.h"
#include "features/service_hosts.h"

namespace trelvano {

class QtUiHost;
class SaveProgressDialog;

class MediaKeeping {
  public:
    MediaKeeping(QtUiHost& host, const ServiceHosts& hosts, SaveFolders folders,
                 std::unique_ptr<MediaFetcher> fetcher = MakeTransportMediaFetcher());
    // The saves stop, and their thread ends, before the window and its progress window go.
    ~MediaKeeping();
    MediaKeeping(const MediaKeeping&) = delete;
    MediaKeeping& operator=(const MediaKeeping&) = delete;

    SaveProgressDialog& Progress() { return *progress_; }
    const KeepActions& Actions() const { return actions_; }

  private:
    void SaveNowPlaying();

    QtUiHost& host_;
    SaveProgressDialog* progress_;  // a window of the main window, which owns it
    std::unique_ptr<MediaSaver> saver_;
    KeepActions actions_;
    // What the player played when a caption of the window last changed.
    QString captionedUrls_;
    QMetaObject::Connection captionWatch_;
};

}  // namespace trelvano
