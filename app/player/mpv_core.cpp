// Making the mpv core, sending it commands without waiting, and turning its events into signals.
#include "app/player/mpv_core.h"

#include <dlfcn.h>

#include <QMetaObject>
#include <algorithm>
#include <array>
#include <clocale>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "app/player/mpv_media_network.h"
#include "app/player/mpv_p.h"
#include "http/media_stream.h"

namespace trelvano {

namespace {

enum Observed : std::uint64_t { kTimePos = 1, kDuration, kPause, kIdle };

constexpr int kPositionPollMilliseconds = 250;

// A tenth of a second of black in planar 4:2:0, as an uncompressed stream held in its own address
// (which takes no byte 0 and reads as UTF-8: the chroma is 127 rather than 128).
std::string WarmUpFrames() {
    constexpr std::size_t kSide = 16;
    constexpr int kFrames = 3;
    std::string address = "memory://YUV4MPEG2 W16 H16 F30:1 Ip A1:1 C420mpeg2\n";
    for (int frame = 0; frame < kFrames; ++frame) {
        address += "FRAME\n";
        address.append(kSide * kSide, '\x10');
        address.append(kSide * kSide / 2, '\x7f');
    }
    return address;
}

// The player's own settings: nothing of the person's mpv set-up, no input of the engine's own
// (the picture's clicks and keys are the window's), and playback that goes on without sound
// where no audio device opens.
constexpr std::array<std::pair<const char*, const char*>, 13> kPlayerOptions = {{
    {"idle", "yes"},
    {"keep-open", "no"},
    {"config", "no"},
    {"load-scripts", "no"},
    {"osc", "no"},
    {"input-default-bindings", "no"},
    {"input-vo-keyboard", "no"},
    {"input-cursor", "no"},
    {"cursor-autohide", "no"},
    {"stop-screensaver", "no"},
    {"audio-fallback-to-null", "yes"},
    {"audio-display", "no"},
    {"terminal", "no"},
}};

// Its own output in the window handed over: OpenGL (a software one too, where the machine has
// no other), else plain X11 images.
constexpr std::array<std::pair<const char*, const char*>, 3> kNativeWindowOptions = {{
    {"vo", "gpu,x11"},
    {"gpu-sw", "yes"},
    {"force-window", "no"},
}};

// The render thread lets the engine's render call wait for each frame's time (the default
// video-timing-offset), which keeps the picture in time with the sound.
constexpr std::array<std::pair<const char*, const char*>, 1> kRenderApiOptions = {{
    {"vo", "libmpv"},
}};

// Hardware decoding where it is safe. The CUDA loaders write their failure to the standard error
// themselves, past mpv's log, and so does the VDPAU library: without the CUDA driver, only VA-API
// is tried (its messages go through mpv's log, which is off), so a machine without a decoder
// device falls back to software in silence.
const char* HardwareDecoding(bool enabled) {
    if (!enabled) {
        return "no";
    }
    void* cuda = dlopen("libcuda.so.1", RTLD_LAZY | RTLD_LOCAL);
    if (cuda == nullptr) {
        return "vaapi";
    }
    dlclose(cuda);
    return "auto-safe";
}

// The renderer loads its decoders' interop when it is made: only VA-API's without the CUDA
// driver, for the same reason.
const char* HardwareInterop() {
    return std::string_view(HardwareDecoding(true)) == "vaapi" ? "vaapi" : "auto";
}

using mpv_p::ApplyOptions;

// A software decoder thread per core, at most four. mpv's own choice is one more than the cores,
// and each thread holds frames of its own (about 3 MB more for the service's 720x1280 clips on two
// cores, for the same processor time); four decode the service's 1080p in real time with time to
// spare.
std::string DecoderThreads() {
    const unsigned cores = std::thread::hardware_concurrency();
    return std::to_string(std::clamp(cores, 1U, 4U));
}

// mpv reads numbers with the C library's locale: in one where "," is the decimal point it
// misreads them all. Qt sets the locale from the environment when the application is made.
// Its media comes through `pool` only. The window makes its player before it starts any
// background work, so no other thread reads the locale while it changes. The handle is set up
// but not started: see StartEngine.
mpv_handle* MakeHandle(int volume, bool muted, PictureOutput output, MediaConnectionPool& pool) {
    std::setlocale(LC_NUMERIC, "C");  // NOLINT(concurrency-mt-unsafe)
    mpv_handle* mpv = mpv_create();
    if (mpv == nullptr) {
        return nullptr;
    }
    const std::string volumeText = std::to_string(volume);
    const bool outputSet =
        output == PictureOutput::NativeWindow
            ? ApplyOptions(mpv, kNativeWindowOptions)
            : ApplyOptions(mpv, kRenderApiOptions) &&
                  mpv_set_option_string(mpv, "gpu-hwdec-interop", HardwareInterop()) >= 0;
    if (!outputSet || !ApplyOptions(mpv, kPlayerOptions) || !ApplyMediaNetworkOptions(mpv) ||
        !RegisterMediaStreams(mpv, pool) ||
        mpv_set_option_string(mpv, "volume", volumeText.c_str()) < 0 ||
        mpv_set_option_string(mpv, "mute", muted ? "yes" : "no") < 0 ||
        mpv_set_option_string(mpv, "hwdec", HardwareDecoding(true)) < 0 ||
        mpv_set_option_string(mpv, "vd-lavc-threads", DecoderThreads().c_str()) < 0) {
        mpv_terminate_destroy(mpv);
        return nullptr;
    }
    return mpv;
}

qint64 Milliseconds(const mpv_event_property& property) {
    if (property.format != MPV_FORMAT_DOUBLE || property.data == nullptr) {
        return 0;
    }
    return static_cast<qint64>(*static_cast<const double*>(property.data) * 1000.0);
}

qint64 EntryOf(const mpv_event_command& reply) {
    const mpv_node& result = reply.result;
    if (result.format != MPV_FORMAT_NODE_MAP || result.u.list == nullptr) {
        return -1;
    }
    for (int i = 0; i < result.u.list->num; ++i) {
        if (std::string(result.u.list->keys[i]) == "playlist_entry_id" &&
            result.u.list->values[i].format == MPV_FORMAT_INT64) {
            return result.u.list->values[i].u.int64;
        }
    }
    return -1;
}

}  // namespace

void MpvHandleDeleter::operator()(mpv_handle* mpv) const {
    mpv_terminate_destroy(mpv);
}

MpvCore::MpvCore(int volume, bool muted, PictureOutput output, QObject* parent)
    : QObject(parent),
      pool_(std::make_unique<MediaConnectionPool>(MediaStreamSettings{})),
      handle_(MakeHandle(volume, muted, output, *pool_)),
      output_(output),
      positionPoll_(new QTimer(this)) {
    positionPoll_->setInterval(kPositionPollMilliseconds);
    connect(positionPoll_, &QTimer::timeout, this, &MpvCore::AskPosition);
    if (!handle_) {
        return;
    }
    // Runs on whichever mpv thread has news: it only asks the GUI thread to come and take it.
    mpv_set_wakeup_callback(
        handle_.get(),
        [](void* context) {
            auto* core = static_cast<MpvCore*>(context);
            if (!core->wakeupQueued_.exchange(true)) {
                QMetaObject::invokeMethod(core, &MpvCore::TakeEvents, Qt::QueuedConnection);
            }
        },
        this);
    // A native window's engine starts once it has the window (ShowIn), or with the first load.
    if (output_ != PictureOutput::NativeWindow) {
        StartEngine();
    }
}

// The engine's video output is made by its idle state as the engine starts, and only then: an
// output window set on a running engine waits for the first item to be made (its most costly
// step under a software renderer). So a native window is an option of the start.
bool MpvCore::StartEngine() {
    if (started_ || !handle_) {
        return started_;
    }
    if (mpv_initialize(handle_.get()) < 0) {
        End();
        return false;
    }
    started_ = true;
    mpv_observe_property(handle_.get(), kIdle, "idle-active", MPV_FORMAT_FLAG);
    mpv_observe_property(handle_.get(), kDuration, "duration", MPV_FORMAT_DOUBLE);
    mpv_observe_property(handle_.get(), kPause, "pause", MPV_FORMAT_FLAG);
    return true;
}

MpvCore::~MpvCore() {
    if (handle_) {
        mpv_set_wakeup_callback(handle_.get(), nullptr, nullptr);
    }
}

void MpvCore::End() {
    positionPoll_->stop();
    if (handle_) {
        mpv_set_wakeup_callback(handle_.get(), nullptr, nullptr);
        handle_.reset();
    }
    started_ = false;
}

void MpvCore::Load(const QByteArray& url, quint64 attempt, qint64 startMs) {
    if (!StartEngine()) {
        emit failed(attempt);
        return;
    }
    if (pictureAwaited_) {
        heldLoad_ = HeldLoad{url, attempt, startMs};
        return;
    }
    SendLoad(url, attempt, startMs);
}

void MpvCore::SendLoad(const QByteArray& url, quint64 attempt, qint64 startMs) {
    // Through the program's transport only. The widget hands over only the mirrors that
    // IsPlayableMirror accepts, so the address is never the empty one of a refused URL.
    const std::string address = MediaStreamAddress(url.toStdString());
    SetFlag("pause", false);
    // The start applies to every later item too, so each load sets it; the engine takes the
    // commands in order, so it holds before the item opens.
    const std::string start =
        startMs > 0 ? std::to_string(static_cast<double>(startMs) / 1000.0) : "none";
    const char* startValue = start.c_str();
    mpv_set_property_async(handle_.get(), 0, "start", MPV_FORMAT_STRING, &startValue);
    const char* command[] = {"loadfile", address.c_str(), "replace", nullptr};
    if (mpv_command_async(handle_.get(), attempt, command) < 0) {
        emit failed(attempt);
    }
}

void MpvCore::Stop() {
    heldLoad_.reset();
    if (started_) {
        const char* command[] = {"stop", nullptr};
        mpv_command_async(handle_.get(), 0, command);
    }
}

void MpvCore::ShowIn(quint64 windowId) {
    if (!handle_ || output_ != PictureOutput::NativeWindow) {
        return;
    }
    auto id = static_cast<int64_t>(windowId);
    // Made as the engine starts, on its own threads, so that the first item does not wait for
    // it. An engine a load has started already makes it with the next item.
    if (!started_) {
        mpv_set_option(handle_.get(), "wid", MPV_FORMAT_INT64, &id);
        mpv_set_option_string(handle_.get(), "force-window", "yes");
        if (StartEngine()) {
            // One black frame of the format the service's videos come in, so that the renderer
            // has built and compiled its drawing of it before the first item: a software
            // renderer takes tens of milliseconds for that. Its events come before any load
            // and are not reported.
            const std::string warmUp = WarmUpFrames();
            const char* command[] = {"loadfile", warmUp.c_str(), nullptr};
            mpv_command_async(handle_.get(), 0, command);
        }
        return;
    }
    mpv_set_property_async(handle_.get(), 0, "wid", MPV_FORMAT_INT64, &id);
    SetFlag("force-window", true);
}

void MpvCore::AwaitPicture() {
    pictureAwaited_ = handle_ != nullptr && output_ == PictureOutput::RenderApi;
}

void MpvCore::PictureReady() {
    pictureAwaited_ = false;
    if (heldLoad_) {
        const HeldLoad load = *std::exchange(heldLoad_, std::nullopt);
        SendLoad(load.url, load.attempt, load.startMs);
    }
}

void MpvCore::SetHardwareDecoding(bool enabled) {
    const char* value = HardwareDecoding(enabled);
    SetProperty("hwdec", MPV_FORMAT_STRING, static_cast<void*>(&value));
}

// The position moves only while an item plays; where it stops, it is asked once more.
void MpvCore::FollowPosition() {
    if (!idle_ && !paused_) {
        positionPoll_->start();
        return;
    }
    positionPoll_->stop();
    AskPosition();
}

void MpvCore::AskPosition() {
    if (started_) {
        mpv_get_property_async(handle_.get(), kTimePos, "time-pos", MPV_FORMAT_DOUBLE);
    }
}

void MpvCore::SetPaused(bool paused) {
    SetFlag("pause", paused);
}

void MpvCore::Seek(qint64 milliseconds) {
    if (started_) {
        const std::string seconds = std::to_string(static_cast<double>(milliseconds) / 1000.0);
        const char* command[] = {"seek", seconds.c_str(), "absolute", nullptr};
        mpv_command_async(handle_.get(), 0, command);
    }
}

void MpvCore::SetVolume(int volume) {
    double value = volume;
    SetProperty("volume", MPV_FORMAT_DOUBLE, &value);
}

void MpvCore::SetMuted(bool muted) {
    SetFlag("mute", muted);
}

void MpvCore::SetFlag(const char* name, bool value) {
    int flag = value ? 1 : 0;
    SetProperty(name, MPV_FORMAT_FLAG, &flag);
}

// Before the engine starts, a setting is one of its options.
void MpvCore::SetProperty(const char* name, int format, void* value) {
    if (!handle_) {
        return;
    }
    const auto mpvFormat = static_cast<mpv_format>(format);
    if (started_) {
        mpv_set_property_async(handle_.get(), 0, name, mpvFormat, value);
    } else {
        mpv_set_option(handle_.get(), name, mpvFormat, value);
    }
}

void MpvCore::TakeEvents() {
    wakeupQueued_ = false;
    // Bounded: news that arrives meanwhile queues another call.
    for (int taken = 0; handle_ && taken < 1000; ++taken) {
        const mpv_event* event = mpv_wait_event(handle_.get(), 0);
        if (event->event_id == MPV_EVENT_NONE) {
            return;
        }
        OnEvent(*event);
    }
    if (handle_ && !wakeupQueued_.exchange(true)) {
        QMetaObject::invokeMethod(this, &MpvCore::TakeEvents, Qt::QueuedConnection);
    }
}

void MpvCore::OnEvent(const mpv_event& event) {
    switch (event.event_id) {
        case MPV_EVENT_PROPERTY_CHANGE: {
            const auto& property = *static_cast<const mpv_event_property*>(event.data);
            if (event.reply_userdata == kIdle && property.format == MPV_FORMAT_FLAG) {
                idle_ = *static_cast<const int*>(property.data) != 0;
                FollowPosition();
            } else if (event.reply_userdata == kDuration && latestEntry_ >= 0) {
                emit durationChanged(Milliseconds(property));
            } else if (event.reply_userdata == kPause && property.format == MPV_FORMAT_FLAG) {
                paused_ = *static_cast<const int*>(property.data) != 0;
                FollowPosition();
                emit pausedChanged(paused_);
            }
            break;
        }
        case MPV_EVENT_GET_PROPERTY_REPLY:
            if (event.error >= 0 && event.reply_userdata == kTimePos && latestEntry_ >= 0) {
                emit positionChanged(
                    Milliseconds(*static_cast<const mpv_event_property*>(event.data)));
            }
            break;
        case MPV_EVENT_COMMAND_REPLY:
            // Only loads carry an attempt; stops and seeks need no answer.
            if (event.reply_userdata == 0) {
                break;
            }
            if (event.error < 0) {
                emit failed(event.reply_userdata);
                break;
            }
            latestEntry_ = EntryOf(*static_cast<const mpv_event_command*>(event.data));
            latestAttempt_ = event.reply_userdata;
            break;
        case MPV_EVENT_START_FILE:
            startedEntry_ = static_cast<const mpv_event_start_file*>(event.data)->playlist_entry_id;
            break;
        case MPV_EVENT_VIDEO_RECONFIG:
            // The window made while idle and the warm-up frame reconfigure too, before any load.
            if (latestEntry_ >= 0 && startedEntry_ == latestEntry_) {
                emit pictureStarted(latestAttempt_);
            }
            break;
        case MPV_EVENT_END_FILE: {
            const auto& end = *static_cast<const mpv_event_end_file*>(event.data);
            // The end of an item that a later load has replaced says nothing about the later one.
            if (end.playlist_entry_id != latestEntry_) {
                break;
            }
            if (end.reason == MPV_END_FILE_REASON_ERROR) {
                emit failed(latestAttempt_);
            } else if (end.reason == MPV_END_FILE_REASON_EOF) {
                emit ended(latestAttempt_);
            }
            break;
        }
        default:
            break;
    }
}

}  // namespace trelvano
