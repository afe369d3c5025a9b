// The player's one mpv core, made with the player and kept for the life of the program.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <atomic>
#include <memory>
#include <optional>

struct mpv_handle;
struct mpv_event;

namespace trelvano {

class MediaConnectionPool;

struct MpvHandleDeleter {
    void operator()(mpv_handle* mpv) const;
};

// Where the engine puts its frames.
enum class PictureOutput {
    // Its own video output draws on its own thread into a native window the player hands over
    // (X11, XWayland included): nothing of a frame passes through the GUI thread.
    NativeWindow,
    // Its render API, drawn by a render thread of the player's (platforms without X11 windows).
    RenderApi,
    // Nowhere: a platform that shows no windows (the offscreen one of the tests). The engine
    // finds no renderer for the video, and items play as sound.
    None,
};

// Every command goes out without waiting for the core, so a switch, a stop or a seek never holds
// the GUI thread. What the core reports comes back as signals on the thread that made it.
class MpvCore : public QObject {
    Q_OBJECT
  public:
    // `volume` 0 to 100. Null Handle() when libmpv could not start; every call is then ignored.
    MpvCore(int volume, bool muted, PictureOutput output, QObject* parent = nullptr);
    ~MpvCore() override;

    mpv_handle* Handle() const { return handle_.get(); }
    PictureOutput Output() const { return output_; }

    // With a native window output: the engine starts, and makes its video output in `windowId`
    // now, ahead of the first item, and keeps it for its life (the window must outlive the
    // core). A load before it starts the engine without a window.
    void ShowIn(quint64 windowId);
    // With the render API: loads wait from now until PictureReady(), since the engine sets up an
    // item's video only where its renderer exists. The latest load waiting goes out then.
    void AwaitPicture();
    void PictureReady();
    // Decoding on the graphics hardware where a safe decoder is there (the default), or never.
    // Without a decoder device the engine decodes in software and says nothing.
    void SetHardwareDecoding(bool enabled);
    // Ends the engine now, while the window it draws into still exists; every later call is
    // ignored.
    void End();

    // Plays the URL, one that IsPlayableMirror accepts, in place of whatever plays;
    // failed(attempt) or ended(attempt) tell how it went. Starts `startMs` into the item: the
    // engine seeks there as it opens it.
    void Load(const QByteArray& url, quint64 attempt, qint64 startMs = 0);
    // Unloads what plays; the picture goes black.
    void Stop();
    void SetPaused(bool paused);
    void Seek(qint64 milliseconds);
    void SetVolume(int volume);
    void SetMuted(bool muted);

  signals:
    void positionChanged(qint64 milliseconds);
    void durationChanged(qint64 milliseconds);
    void pausedChanged(bool paused);
    // The load of `attempt` could not be opened or broke off with an error.
    void failed(quint64 attempt);
    // The item of `attempt` played to its end.
    void ended(quint64 attempt);
    // The engine has set its picture up for the video of `attempt`: from now on it draws that
    // item's frames.
    void pictureStarted(quint64 attempt);

  private:
    void TakeEvents();
    void AskPosition();
    void FollowPosition();
    void OnEvent(const mpv_event& event);
    bool StartEngine();
    void SetFlag(const char* name, bool value);
    // `format` an mpv_format.
    void SetProperty(const char* name, int format, void* value);
    void SendLoad(const QByteArray& url, quint64 attempt, qint64 startMs);

    // The connections the core's media comes through; made first and let go last, since mpv's
    // stream callbacks use it until the core is destroyed.
    std::unique_ptr<MediaConnectionPool> pool_;
    std::unique_ptr<mpv_handle, MpvHandleDeleter> handle_;
    PictureOutput output_;
    // Whether the handle runs: commands go to a running engine only, settings before as options.
    bool started_ = false;
    // Asks for the position a few times a second while an item is loaded: observing it would
    // wake the GUI thread for every frame.
    QTimer* positionPoll_;
    bool idle_ = true;
    bool paused_ = false;
    // Set by mpv's wakeup (on any of its threads) until the GUI thread takes the events.
    std::atomic<bool> wakeupQueued_{false};
    // The playlist entry mpv made for the latest load, and that load's attempt.
    qint64 latestEntry_ = -1;
    // The playlist entry the engine last started to play.
    qint64 startedEntry_ = -1;
    quint64 latestAttempt_ = 0;
    // A load handed over while the picture is awaited.
    struct HeldLoad {
        QByteArray url;
        quint64 attempt = 0;
        qint64 startMs = 0;
    };
    bool pictureAwaited_ = false;
    std::optional<HeldLoad> heldLoad_;
};

}  // namespace trelvano
