// Wiring the saves to the window, its host and the progress window.
#include "app/saving/media_saving.h"

#include <QDir>
#include <QLabel>
#include <QStandardPaths>
#include <utility>

#include "app/host/qt_text.h"
#include "app/host/qt_ui_host.h"
#include "app/player/media_player_widget.h"
#include "app/saving/save_progress_dialog.h"
#include "app/window/main_window.h"
#include "features/lists/works_csv.h"
#include "features/ui/window_roles.h"
#include "text/charset.h"

namespace trelvano {
namespace {

QString SaveFolder(QStandardPaths::StandardLocation location) {
    QString base = QStandardPaths::writableLocation(location);
    if (base.isEmpty()) {
        base = QDir::homePath();
    }
    return QDir(base).filePath(QStringLiteral("trelvano"));
}

}  // namespace

SaveFolders DesktopSaveFolders() {
    return {SaveFolder(QStandardPaths::MoviesLocation).toStdString(),
            SaveFolder(QStandardPaths::MusicLocation).toStdString()};
}

std::string DesktopStateFolder() {
    const QString state = qEnvironmentVariable("XDG_STATE_HOME");
    const QString base = QDir::isAbsolutePath(state)
                             ? state
                             : QDir(QDir::homePath()).filePath(QStringLiteral(".local/state"));
    return QDir(base).filePath(QStringLiteral("trelvano")).toStdString();
}

MediaSaving::MediaSaving(QtUiHost& host, const ServiceHosts& hosts, SaveFolders folders,
                         std::unique_ptr<MediaFetcher> fetcher, std::string stateFolder)
    : host_(host),
      progress_(new SaveProgressDialog(
          &host.Window(), [this](int job) { saver_->Cancel(job); }, [this] { batch_->Cancel(); },
          [&host](const Text& message) { host.ShowMessage(message); })),
      saver_(std::make_unique<MediaSaver>(hosts, folders, *progress_, std::move(fetcher),
                                          kDownloadsAtOnce)),
      batch_(std::make_unique<SaveBatch>(*saver_, std::move(folders), *progress_,
                                         std::move(stateFolder))) {
    SaveGestureHandlers handlers;
    handlers.saveRow = [this](ListControl list) {
        if (std::optional<MediaSaveItem> item = SaveItemForCurrentRow(host_, list)) {
            saver_->Save(std::move(*item));
        }
    };
    handlers.saveNowPlaying = [this] { SaveNowPlaying(); };
    handlers.exportWorksCsv = [this] {
        ExportUserWorksCsv(host_, listedNickname_ ? listedNickname_() : Text());
    };
    handlers.saveAllWorks = [this] { SaveAllWorks(SaveItemsForAllRows(host_, kUserWorksList)); };
    actions_ = ConnectSaveGestures(host.Window(), handlers);
    // A list's run sets kNowPlayingLabel right after it hands the item to the player; a share-link
    // play hands over an item and sets no title. The caption names the item playing only while the
    // player still plays what it had when the captions last changed.
    MainWindow& window = host.Window();
    captionWatch_ = QObject::connect(&window, &MainWindow::captionChanged, [this, &window] {
        captionedUrls_ = window.Player()->CurrentUrls();
    });
    // Reading the queue and the records is disk work: not on the GUI thread.
    host.StartBackgroundThread([this] { OfferUnfinished(); });
}

MediaSaving::~MediaSaving() {
    // The window outlives this object and may still change a caption.
    QObject::disconnect(captionWatch_);
    // The saver's threads report to the batch until they end; what was left stays on record.
    saver_.reset();
    batch_.reset();
}

void MediaSaving::SaveAllWorks(std::vector<MediaSaveItem> works) {
    StartBatchAside(host_, *batch_, std::move(works));
}

void MediaSaving::FlushRecords() {
    batch_->FlushRecord();
}

void MediaSaving::OfferUnfinished() {
    std::vector<MediaSaveItem> left = batch_->Unfinished();
    if (left.empty()) {
        return;
    }
    // The offer is a line of the progress window: made on the GUI thread.
    QMetaObject::invokeMethod(
        progress_,
        [this, left = std::move(left)]() mutable {
            const int count = static_cast<int>(left.size());
            progress_->OfferUnfinished(
                count, [this, left = std::move(left)] { SaveAllWorks(left); },
                // Removing the queue waits for the batch's own writes: not on the GUI thread.
                [this] { host_.StartBackgroundThread([this] { batch_->DropUnfinished(); }); });
        },
        Qt::QueuedConnection);
}

void MediaSaving::SaveNowPlaying() {
    MainWindow& window = host_.Window();
    const QString urls = window.Player()->CurrentUrls();
    if (urls.isEmpty()) {
        return;  // nothing plays
    }
    const QString title =
        urls == captionedUrls_ ? window.Label(kNowPlayingLabel)->text() : QString();
    saver_->Save(SaveItemForNowPlaying(ToText(urls), ToText(title)));
}

}  // namespace trelvano
