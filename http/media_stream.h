// Media bytes over the program's HTTP transport for a player that reads them like a file:
// blocking reads, seeks answered by Range requests, and a cancel that any thread may call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace trelvano {

// The agent of every media request, played or saved: the one the item-info requests carry, so
// that media and documents look alike to the service.
inline constexpr char kMediaUserAgent[] = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";

struct MediaStreamSettings {
    // The value of the User-Agent line of every media request.
    std::string userAgent = kMediaUserAgent;
    long connectTimeoutMs = 15000;
    // A transfer that moves fewer bytes per second than this, for this many seconds, is broken:
    // a clip streams at about 190 KB/s, so this is a server that has all but stopped.
    long lowSpeedBytesPerSecond = 1024;
    long lowSpeedSeconds = 15;
    // Addresses the pool takes as public though they are local, so that tests, which may only
    // use loopback, can stand a public server on 127.0.0.2. Empty in the program.
    std::vector<std::string> addressesTakenAsPublic;
};

// Whether media may be played from this URL: http or https with a usable host, and no control
// bytes or spaces anywhere. Any other scheme (file:, smb:, rtsp: ...) counts as a failed mirror.
bool IsPlayableMediaUrl(const std::string& url);

struct MediaPoolCore;
struct MediaStreamState;
class MediaTransferLoop;
class MediaStream;

// One transfer thread for every media stream of the program. Their requests go through one
// libcurl multi handle, so items reuse its connections, TLS sessions and DNS answers. TLS is
// verified against the shared trust store, the proxy comes from the standard proxy variables
// as the document requests take it, and only http and https are spoken, redirects included.
// Media never steps down from https to http, nor from a public address to a local one: the
// pool's streams share one AddressFloor, so a mirror after a public one is held to it too.
class MediaConnectionPool {
  public:
    explicit MediaConnectionPool(MediaStreamSettings settings);
    MediaConnectionPool(const MediaConnectionPool&) = delete;
    MediaConnectionPool& operator=(const MediaConnectionPool&) = delete;
    // Ends every transfer; streams still open fail from then on.
    ~MediaConnectionPool();

    // A stream of the URL, starting at byte 0; its first request goes out at once and this never
    // waits for it. Null for a URL that IsPlayableMediaUrl refuses.
    std::unique_ptr<MediaStream> Open(const std::string& url);

  private:
    std::shared_ptr<MediaPoolCore> core_;
    std::unique_ptr<MediaTransferLoop> loop_;
};

// One media file. The bytes come in windows of growing size, each a bounded Range request,
// so that a seek or a switch rarely has to drop a connection midway through an answer.
class MediaStream {
  public:
    MediaStream(std::shared_ptr<MediaPoolCore> core, std::shared_ptr<MediaStreamState> state);
    MediaStream(const MediaStream&) = delete;
    MediaStream& operator=(const MediaStream&) = delete;
    // Lets go of the stream's transfer without waiting for it.
    ~MediaStream();

    // Waits until bytes are there; their count (at most `size`), 0 at the end of the file, -1
    // once the stream failed or was cancelled.
    std::int64_t Read(char* buffer, std::size_t size);
    // Moves the read position; the request for it goes out at the next read. False once the
    // stream failed or was cancelled.
    bool Seek(std::uint64_t offset);
    // The file's size in bytes, waiting for the first answer when it is not known yet; -1 when
    // the server does not tell it, or the stream failed or was cancelled.
    std::int64_t Size();
    // Ends a wait in Read or Size at once and fails every later call. Any thread may call it.
    void Cancel();

    // Lets go of the stream for an owner that may still call Cancel on it afterwards, as a
    // player's cancel can race its close: the transfer and the bytes go at once, and the small
    // handle stays valid, doing nothing, until its pool ends.
    static void Retire(std::unique_ptr<MediaStream> stream);

  private:
    std::shared_ptr<MediaPoolCore> core_;
    std::shared_ptr<MediaStreamState> state_;
};

}  // namespace trelvano
