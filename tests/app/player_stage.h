// What the player's suites and its benchmark share: media made by ffmpeg, a loopback TLS server
// the player trusts, the player in a window of its own, and the engine's own word.
#pragma once

#include <QObject>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>

#include "tests/support/test_certificates.h"
#include "tests/support/test_server.h"

namespace trelvano {
class MediaPlayerWidget;
}

namespace trelvano::testing {

std::string ReadWholeFile(const std::string& path);

// Runs ffmpeg with `inputs` and writes `path`; answers the file's bytes ("" on failure).
std::string MakeMedia(const std::string& inputs, const QString& path);

enum class Sound { With, Without };
// A 320x240 H.264 clip of one colour, its index at the end as the service's are.
std::string MakeColourClip(const char* colour, int seconds, const QString& path,
                           Sound sound = Sound::With);

// Answers with `bytes` as `type`, a range asked for included.
RequestHandler ServeMedia(std::string bytes, std::string type);

// A loopback HTTPS server under throw-away certificates.
struct TlsMediaServer {
    // Makes the certificates and starts serving; false when either fails.
    bool Start();
    // Has the program's transport, and so the player, trust this server's CA.
    void TrustedByThePlayer() const;

    std::optional<TestCertificates> certificates;
    TestServer server;
};

// Makes `window` (400x700) with the player in it as the main window gives it room, shows it and
// answers the player; nullptr when the window was never shown.
MediaPlayerWidget* ShowPlayerInWindow(std::unique_ptr<QWidget>& window);

// A property of the engine, asked directly; "" when there is no engine.
std::string EngineProperty(const MediaPlayerWidget& player, const char* name);

// Counts the GUI thread's paint requests of the picture and everything in it: paints and update
// requests, and with `exposes` the expose events of its native windows too.
class PaintCounter : public QObject {
  public:
    enum class Exposes { Counted, Left };
    PaintCounter(QWidget* picture, Exposes exposes);
    ~PaintCounter() override;
    PaintCounter(const PaintCounter&) = delete;
    PaintCounter& operator=(const PaintCounter&) = delete;
    int Count() const { return count_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* picture_;
    Exposes exposes_;
    int count_ = 0;
};

}  // namespace trelvano::testing
