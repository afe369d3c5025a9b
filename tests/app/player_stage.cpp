// The player's stage: ffmpeg, the TLS server, the window and the engine's properties.
#include "tests/app/player_stage.h"

#include <mpv/client.h>

#include <QCoreApplication>
#include <QEvent>
#include <QTest>
#include <QWindow>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "app/player/media_player_widget.h"
#include "app/player/mpv_core.h"
#include "http/transport_settings.h"

namespace trelvano::testing {

// Makes test media with ffmpeg, serves it over TLS and shows a player whose engine and paint
// events can be inspected. A colour clip passes from MakeColourClip through MakeMedia to disk, is
// read back as bytes, and then belongs to the handler ServeMedia returns. An empty string stands
// for failure along that path, an unopened file included. TlsMediaServer has to start before the
// player can be told to trust it.
std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string MakeMedia(const std::string& inputs, const QString& path) {
    // The inputs reach the shell unquoted because they hold several options. With -y and an empty
    // standard input, ffmpeg never stops to ask anything.
    const std::string command = "ffmpeg -hide_banner -loglevel error -y " + inputs + " '" +
                                path.toStdString() + "' < /dev/null";
    if (std::system(command.c_str()) != 0) {
        return {};
    }
    return ReadWholeFile(path.toStdString());
}

std::string MakeColourClip(const char* colour, int seconds, const QString& path, Sound sound) {
    const std::string length = std::to_string(seconds);
    const std::string picture =
        std::string("-f lavfi -i color=c=") + colour + ":size=320x240:rate=30:d=" + length;
    if (sound == Sound::Without) {
        return MakeMedia(picture + " -c:v libx264 -pix_fmt yuv420p", path);
    }
    // The second input is a tone of the same length; -shortest ends the file with the shorter
    // stream. Five seconds give 150 frames.
    return MakeMedia(picture + " -f lavfi -i sine=d=" + length +
                         " -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest",
                     path);
}

RequestHandler ServeMedia(std::string bytes, std::string type) {
    // The handler owns its bytes, so it can answer repeatedly after the caller's string is gone.
    return [bytes = std::move(bytes), type = std::move(type)](const RecordedRequest& request) {
        return ServeBytes(request, bytes, type);
    };
}

bool TlsMediaServer::Start() {
    certificates = TestCertificates::Generate();
    if (!certificates) {
        return false;
    }
    TestServerOptions options;
    options.certFile = certificates->certFile();
    options.keyFile = certificates->keyFile();
    return server.Start(options);
}

void TlsMediaServer::TrustedByThePlayer() const {
    // Dereferences the certificates, so Start must have generated them first.
    InstallTransportSettings(
        {.extraCaFile = certificates->caFile(), .processPendingEvents = {}, .cancelRequested = {}});
}

MediaPlayerWidget* ShowPlayerInWindow(std::unique_ptr<QWidget>& window) {
    window = std::make_unique<QWidget>();
    window->resize(400, 700);
    // The window owns the player: resetting or replacing the window invalidates the returned
    // pointer.
    auto* player = new MediaPlayerWidget(window.get());
    player->setGeometry(0, 0, 375, 667);
    window->show();
    return QTest::qWaitForWindowExposed(window.get()) ? player : nullptr;
}

std::string EngineProperty(const MediaPlayerWidget& player, const char* name) {
    auto* core = player.findChild<MpvCore*>();
    char* value = core != nullptr && core->Handle() != nullptr
                      ? mpv_get_property_string(core->Handle(), name)
                      : nullptr;
    // A null value, from a missing engine or a failed query, becomes "". The text is copied before
    // mpv frees its buffer.
    std::string text = value != nullptr ? value : "";
    mpv_free(value);
    return text;
}

PaintCounter::PaintCounter(QWidget* picture, Exposes exposes)
    : picture_(picture), exposes_(exposes) {
    // Filtering at the application also catches children created later. The picture must outlive
    // this counter.
    QCoreApplication::instance()->installEventFilter(this);
}

PaintCounter::~PaintCounter() {
    QCoreApplication::instance()->removeEventFilter(this);
}

bool PaintCounter::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    const bool counted = type == QEvent::Paint || type == QEvent::UpdateRequest ||
                         (type == QEvent::Expose && exposes_ == Exposes::Counted);
    if (!counted) {
        return false;
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    auto* window = qobject_cast<QWindow*>(watched);
    // Native windows are not widgets, so they are sought separately among the picture's
    // descendants.
    const bool inPicture =
        (widget != nullptr && (widget == picture_ || picture_->isAncestorOf(widget))) ||
        (window != nullptr && picture_->findChildren<QWindow*>().contains(window));
    count_ += inPicture ? 1 : 0;
    // Returning false lets the event reach its receiver, so counting does not suppress painting.
    return false;
}

}  // namespace trelvano::testing
