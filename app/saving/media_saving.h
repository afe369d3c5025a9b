// Saving made and wired for the window: the saving thread, its progress window,
// and the actions that save rows, the playing item and the works list as CSV.
#pragma once

#include <QObject>
#include <QString>
#include <memory>

#include "app/input/save_gestures.h"
#include "features/media_saver.h"
#include "features/service_hosts.h"

namespace trelvano {

class QtUiHost;
class SaveProgressDialog;

// The desktop's videos and music folders, each with a "trelvano" folder inside.
SaveFolders DesktopSaveFolders();

class MediaSaving {
  public:
    MediaSaving(QtUiHost& host, const ServiceHosts& hosts, SaveFolders folders,
                std::unique_ptr<MediaFetcher> fetcher = MakeTransportMediaFetcher());
    // The saves stop, and their thread ends, before the window and its progress window go.
    ~MediaSaving();
    MediaSaving(const MediaSaving&) = delete;
    MediaSaving& operator=(const MediaSaving&) = delete;

    SaveProgressDialog& Progress() { return *progress_; }
    const SaveActions& Actions() const { return actions_; }

  private:
    void SaveNowPlaying();

    QtUiHost& host_;
    SaveProgressDialog* progress_;  // a window of the main window, which owns it
    std::unique_ptr<MediaSaver> saver_;
    SaveActions actions_;
    // What the player played when a caption of the window last changed.
    QString captionedUrls_;
    QMetaObject::Connection captionWatch_;
};

}  // namespace trelvano
