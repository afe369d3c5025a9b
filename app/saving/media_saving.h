// Saving made and wired for the window: the saving threads, their progress window, and the
// actions that save rows, the playing item, the whole works list, and the works list as CSV.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "app/input/save_gestures.h"
#include "features/saving/media_saver.h"
#include "features/saving/save_batch.h"
#include "features/service/service_hosts.h"

namespace trelvano {

class QtUiHost;
class SaveProgressDialog;

// The desktop's videos and music folders, each with a "trelvano" folder inside.
SaveFolders DesktopSaveFolders();

// Where the program keeps what must outlive a run: "$XDG_STATE_HOME/trelvano", or
// "~/.local/state/trelvano" when the variable is unset or not an absolute path.
std::string DesktopStateFolder();

class MediaSaving {
  public:
    // A batch a run before left unfinished (kept in `stateFolder`) is offered, not started.
    MediaSaving(QtUiHost& host, const ServiceHosts& hosts, SaveFolders folders,
                std::unique_ptr<MediaFetcher> fetcher = MakeTransportMediaFetcher(),
                std::string stateFolder = DesktopStateFolder());
    // The saves stop, and their thread ends, before the window and its progress window go.
    ~MediaSaving();
    MediaSaving(const MediaSaving&) = delete;
    MediaSaving& operator=(const MediaSaving&) = delete;

    // The CSV export is named after the user whose works `listedNickname` answers (GBK), read on
    // the GUI thread when the export starts; until this is called it is "未命名.csv".
    void NameWorksExportsBy(std::function<Text()> listedNickname) {
        listedNickname_ = std::move(listedNickname);
    }

    SaveProgressDialog& Progress() { return *progress_; }
    const SaveActions& Actions() const { return actions_; }

    // Waits until the saves recorded so far are on disk, for an end that cannot wait for the
    // saving threads.
    void FlushRecords();

  private:
    void SaveNowPlaying();
    void SaveAllWorks(std::vector<MediaSaveItem> works);
    // Offers a batch an earlier run left unfinished; called on a background thread.
    void OfferUnfinished();

    QtUiHost& host_;
    SaveProgressDialog* progress_;  // a window of the main window, which owns it
    std::unique_ptr<MediaSaver> saver_;
    std::unique_ptr<SaveBatch> batch_;
    SaveActions actions_;
    std::function<Text()> listedNickname_;
    // What the player played when a caption of the window last changed.
    QString captionedUrls_;
    QMetaObject::Connection captionWatch_;
};

}  // namespace trelvano
