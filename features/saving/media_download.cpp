// The download of one media item, mirror by mirror and attempt by attempt.
#include "features/saving/media_download.h"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <vector>

#include "features/files/part_file.h"
#include "features/saving/saved_file_name.h"
#include "http/media_answer_head.h"
#include "text/charset.h"
#include "text/text_slices.h"

namespace trelvano {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kProgressInterval = std::chrono::milliseconds(100);
constexpr auto kFirstRetryPause = std::chrono::milliseconds(500);
// Caps the exponent in RetryPause: 500 ms times 2 to the 3rd is 4 s, and later pauses stay there.
constexpr int kLongestRetryDoubling = 3;
// Names tried for one file before the folder counts as full of namesakes.
constexpr int kNameAttempts = 1000;

// Accepts a web address without blanks or control bytes at any place in it, since the text goes
// into a request as it stands.
bool IsFetchableUrl(const Text& url) {
    const bool web =
        StartsWithIgnoringCase(url, "http://") || StartsWithIgnoringCase(url, "https://");
    return web && std::none_of(url.begin(), url.end(), [](char c) {
               // Where char is signed, bytes from 0x80 up are negative and would pass for control
               // bytes; the cast lets them through.
               const auto byte = static_cast<unsigned char>(c);
               return byte <= 0x20 || byte == 0x7F;
           });
}

// Keeps the order of the list, which is the order Run tries the mirrors in. Blank and unusable
// pieces are dropped, so the result may be empty.
std::vector<std::string> MirrorUrls(const Text& joined) {
    std::vector<std::string> mirrors;
    for (const Text& piece : SplitText(joined, ",")) {
        if (const Text url = Trim(piece); IsFetchableUrl(url)) {
            mirrors.push_back(url);
        }
    }
    return mirrors;
}

// Turns an errno value into GBK text for the user. A used-up quota reads as a full disk, and a
// code without its own case gets the system's message.
Text FileErrorReason(int error) {
    switch (error) {
        case ENOSPC:
        case EDQUOT:
            return Utf8ToGbk("磁盘空间不足");
        case EFBIG:
            return Utf8ToGbk("文件超过了系统允许的大小");
        case EACCES:
        case EPERM:
            return Utf8ToGbk("没有写入权限");
        case EROFS:
            return Utf8ToGbk("磁盘是只读的");
        default:
            return Utf8ToGbk(std::generic_category().message(error));
    }
}

// How one exchange, or one mirror, ended.
enum class Attempt { Done, Broken, MirrorFailed, DiskFailed, Cancelled };

// Why a hook ended an exchange.
enum class Stop { None, DiskFailed, Refused, Retry, AlreadyComplete };

// The fetch hooks can only answer true or false, so they leave the cause in stop_ and reason_.
// Exchange turns that into an Attempt, TryMirror repeats while it is Broken, and Run makes a
// SaveOutcome of the result. received_, total_, validator_ and the bytes in part_ describe one
// version of the file, so whatever resets one of them has to keep the others in step. One object
// serves one download.
class DownloadRun {
  public:
    DownloadRun(const MediaSaveItem& item, const SaveFolders& folders, MediaFetcher& fetcher,
                const DownloadHooks& hooks)
        : item_(item), folders_(folders), fetcher_(fetcher), hooks_(hooks) {}

    SaveOutcome Run(const Text& urls) {
        const std::vector<std::string> mirrors = MirrorUrls(urls);
        if (mirrors.empty()) {
            return SaveOutcome::Failed(Utf8ToGbk("没有可下载的地址"));
        }
        for (const std::string& url : mirrors) {
            switch (TryMirror(url)) {
                case Attempt::Done:
                    return Commit();
                case Attempt::Cancelled:
                    part_.Discard();
                    return SaveOutcome::Cancelled();
                case Attempt::DiskFailed:
                    part_.Discard();
                    return SaveOutcome::Failed(reason_);
                // TryMirror answers a break with a retry or with MirrorFailed, so Broken does not
                // arrive here; the case keeps the switch complete.
                case Attempt::Broken:
                case Attempt::MirrorFailed:
                    break;  // on to the next mirror
            }
        }
        part_.Discard();
        // reason_ holds the latest recorded failure. It can still be empty, because Restart ends
        // an exchange without setting it.
        return SaveOutcome::Failed(reason_.empty() ? Utf8ToGbk("无法连接到服务器") : reason_);
    }

  private:
    bool Cancelled() const { return hooks_.cancelled && hooks_.cancelled(); }

    // A mirror starts from its first byte; a broken connection resumes where it stopped.
    Attempt TryMirror(const std::string& url) {
        // Bytes from the previous mirror are dropped, since nothing shows that two mirrors serve
        // the same version.
        if (!StartOver()) {
            return Attempt::DiskFailed;
        }
        int withoutProgress = 0;
        for (int attempt = 0; attempt < kAttemptsPerMirror; ++attempt) {
            // From the second attempt on withoutProgress is at least 1, so the pause starts at 0.5
            // s and returns to it after an attempt that made progress. Without a pause hook the
            // retry follows at once.
            if (attempt > 0 && hooks_.pause && !hooks_.pause(RetryPause(withoutProgress))) {
                return Attempt::Cancelled;
            }
            const std::uint64_t before = received_;
            const Attempt end = Exchange(url);
            if (end != Attempt::Broken) {
                return end;
            }
            // A Restart during the exchange sets received_ back to 0, so an attempt that had to
            // start over from a later offset counts as one without progress.
            const bool progressed = received_ >= before + kProgressBytes;
            // A break after progress counts as the first of a new series. One attempt that brings
            // 300 KB and three that bring nothing give 1, 2, 3, 4: the mirror is given up after
            // pauses of 0.5, 1 and 2 s.
            withoutProgress = progressed ? 1 : withoutProgress + 1;
            if (withoutProgress >= kAttemptsWithoutProgress) {
                return Attempt::MirrorFailed;
            }
        }
        return Attempt::MirrorFailed;
    }

    // Runs one request from the current offset and judges how it ended. The hooks capture this,
    // url and from, so the MediaFetch must not be used after this call.
    Attempt Exchange(const std::string& url) {
        stop_ = Stop::None;
        headSeen_ = false;
        // Copied because OpenOrRewind and StartOver change received_ while the head is being
        // judged, and AcceptHead must compare with the offset that was asked for.
        const std::uint64_t from = received_;
        MediaFetch fetch;
        fetch.url = url;
        fetch.from = from;
        fetch.ifRange = from > 0 ? validator_ : std::string();
        fetch.onHeaders = [this, from, &url](const std::string& block) {
            return AcceptHead(ReadMediaAnswerHead(block), from, url);
        };
        fetch.onBody = [this](const std::uint8_t* data, std::size_t size) {
            return Store(data, size);
        };
        fetch.cancelled = [this] { return Cancelled(); };
        const bool completed = fetcher_.Fetch(fetch);
        // Asked before stop_ and completed, because a cancel also makes Fetch answer false and
        // would otherwise be taken for a broken connection and retried.
        if (Cancelled()) {
            return Attempt::Cancelled;
        }
        switch (stop_) {
            case Stop::DiskFailed:
                return Attempt::DiskFailed;
            case Stop::Refused:
                return Attempt::MirrorFailed;
            case Stop::AlreadyComplete:
                return Attempt::Done;
            case Stop::Retry:
                return Attempt::Broken;
            case Stop::None:
                break;
        }
        if (!completed || !part_.IsOpen()) {
            reason_ = Utf8ToGbk(headSeen_ ? "连接中断" : "无法连接到服务器");
            return Attempt::Broken;
        }
        // Also covers a server that sends the file in pieces: after bytes 0 to 599 of 1000, 600
        // differs from 1000, so the answer is Broken and the next exchange asks from 600.
        if (total_ && received_ != *total_) {
            reason_ = Utf8ToGbk("连接中断");
            return Attempt::Broken;
        }
        if (received_ == 0) {
            reason_ = Utf8ToGbk("服务器没有发来任何数据");
            return Attempt::MirrorFailed;
        }
        return Attempt::Done;
    }

    // Decides from the answer's head whether its body continues the file, restarts it, or is
    // not wanted at all.
    bool AcceptHead(const MediaAnswerHead& head, std::uint64_t from, const std::string& url) {
        headSeen_ = true;
        // A 206 also counts as a whole body when nothing was received yet and the range starts at
        // byte 0, even if the server sent a range unasked.
        const bool wholeBody =
            head.status == 200 || (head.status == 206 && from == 0 && head.rangeFirst == 0);
        if (wholeBody) {
            // Also where a server ignored the Range request: the file starts over.
            if (!OpenOrRewind(head, url)) {
                return false;
            }
            // The content length of a 206 covers only the piece sent, so the full length has to
            // come from its range.
            total_ = head.status == 200 ? head.contentLength : head.rangeTotal;
            validator_ = RangeValidator(head);
            return true;
        }
        if (head.status == 206 && from > 0 && head.rangeFirst == from) {
            // The file changed on the server: another version, or another length. A server that
            // ignores If-Range still names the version it sends.
            const bool otherVersion = !validator_.empty() && RangeValidator(head) != validator_;
            // Without a stored validator only the lengths can tell versions apart. With 600 of
            // 1000 bytes received, a range from 600 of 1200 starts the file over instead of
            // joining two versions.
            if (otherVersion || (head.rangeTotal && total_ && *head.rangeTotal != *total_)) {
                return Restart();
            }
            // A range may leave the full length open; the length learned earlier then still
            // stands.
            total_ = head.rangeTotal ? head.rangeTotal : total_;
            return true;
        }
        // The connection can break after the last byte but before the answer's end. With all 1000
        // of 1000 bytes received, the retry asks from 1000 and gets 416, which means done. This
        // has to come before the general 416 case, which would throw the bytes away. An unknown
        // total_ never equals from.
        if (head.status == 416 && from > 0 && total_ == from) {
            stop_ = Stop::AlreadyComplete;
            return false;
        }
        if (head.status == 206 || head.status == 416) {
            return Restart();  // a range other than the one asked for
        }
        reason_ = Utf8ToGbk("服务器回答 ") + std::to_string(head.status);
        // Server errors, timeouts (408) and rate limits (429) may pass, so the same mirror is
        // tried again with the received bytes kept. Other statuses, such as 404, move on to the
        // next mirror.
        const bool passing = head.status >= 500 || head.status == 408 || head.status == 429;
        stop_ = passing ? Stop::Retry : Stop::Refused;
        return false;
    }

    bool Store(const std::uint8_t* data, std::size_t size) {
        // Compares with the room left instead of adding to received_, so a huge size cannot
        // overflow the sum. At 900 of 1000 bytes a block of 100 fits and one of 101 gives up the
        // mirror.
        if (total_ && size > *total_ - received_) {
            reason_ = Utf8ToGbk("服务器发来的数据比它声明的多");
            stop_ = Stop::Refused;
            return false;
        }
        if (const int error = part_.Append(data, size); error != 0) {
            return DiskFailed(error, part_.PartPath());
        }
        // Counted only after the append succeeded, so received_ matches the part's length and can
        // serve as the next offset.
        received_ += size;
        ReportProgress(/*force=*/false);
        return true;
    }

    // Makes the part at the first whole body, when the content type is known, and only rewinds it
    // after that. Name, extension and folder therefore stay as first chosen, also for later
    // mirrors.
    bool OpenOrRewind(const MediaAnswerHead& head, const std::string& url) {
        received_ = 0;
        if (part_.IsOpen()) {
            const int error = part_.Rewind();
            return error == 0 || DiskFailed(error, part_.PartPath());
        }
        const MediaKind kind = ServedKind(item_.kind, head.contentType);
        const std::string& folder = kind == MediaKind::Song ? folders_.songs : folders_.videos;
        if (const int error = MakeFolders(folder); error != 0) {
            return DiskFailed(error, folder);
        }
        extension_ = MediaExtension(head.contentType, url, kind);
        stem_ = SafeFileStem(GbkToUtf8(item_.title));
        // Counts in the member, not in a local, so NextFreeName can go on from the name that was
        // found. Only EEXIST leads to another name; other errors would meet each candidate alike.
        for (nameAttempt_ = 0; nameAttempt_ < kNameAttempts; ++nameAttempt_) {
            const int error = part_.Create(folder, CandidateFileName(nameAttempt_));
            if (error != EEXIST) {
                return error == 0 || DiskFailed(error, folder);
            }
        }
        return DiskFailed(EEXIST, folder);
    }

    std::string CandidateFileName(int attempt) const {
        return trelvano::CandidateFileName(stem_, GbkToUtf8(item_.itemId), extension_, attempt);
    }

    // The names after the one the part was made for, for a final name taken meanwhile.
    std::string NextFreeName() {
        // Counts up before use, so the name already tried is not offered again. An empty string
        // means that all kNameAttempts names are used up.
        return ++nameAttempt_ < kNameAttempts ? CandidateFileName(nameAttempt_) : std::string();
    }

    bool StartOver() {
        received_ = 0;
        total_.reset();
        validator_.clear();
        const int error = part_.IsOpen() ? part_.Rewind() : 0;
        return error == 0 || DiskFailed(error, part_.PartPath());
    }

    bool Restart() {
        // Set before StartOver, which may replace it with DiskFailed when the rewind fails. In the
        // other order Retry would hide the disk error.
        stop_ = Stop::Retry;
        StartOver();
        return false;
    }

    // Always false, so a hook can answer with it.
    bool DiskFailed(int error, const std::string& where) {
        reason_ = FileErrorReason(error) + Utf8ToGbk("：") + Utf8ToGbk(where);
        stop_ = Stop::DiskFailed;
        return false;
    }

    SaveOutcome Commit() {
        // Forced, because the last blocks often fall within the interval since the previous report
        // and the final count would not be shown.
        ReportProgress(/*force=*/true);
        // The length is checked before the finishing hook runs, since that hook may rewrite the
        // part and change its size.
        if (part_.Size() != received_) {
            part_.Discard();
            return SaveOutcome::Failed(Utf8ToGbk("文件长度不对"));
        }
        if (hooks_.finishing) {
            hooks_.finishing(part_.PartPath());
        }
        if (const int error = part_.Commit([this] { return NextFreeName(); }); error != 0) {
            return SaveOutcome::Failed(FileErrorReason(error) + Utf8ToGbk("：") +
                                       Utf8ToGbk(part_.FinalPath()));
        }
        return SaveOutcome::Saved(part_.FinalPath());
    }

    void ReportProgress(bool force) {
        const Clock::time_point now = Clock::now();
        if (hooks_.progress && (force || now - lastReport_ >= kProgressInterval)) {
            lastReport_ = now;
            hooks_.progress(received_, total_);
        }
    }

    // References to the arguments of DownloadMedia, so a run must not outlive that call.
    const MediaSaveItem& item_;
    const SaveFolders& folders_;
    MediaFetcher& fetcher_;
    const DownloadHooks& hooks_;

    PartFile part_;
    std::string stem_;
    std::string extension_;
    int nameAttempt_ = 0;  // the candidate name the part was made for
    std::uint64_t received_ = 0;
    std::optional<std::uint64_t> total_;
    std::string validator_;  // of the version in the part, for If-Range; "" when it had none
    Stop stop_ = Stop::None;
    bool headSeen_ = false;  // the exchange under way has had its answer's head
    Text reason_;
    Clock::time_point lastReport_{};
};

}  // namespace

std::chrono::milliseconds RetryPause(int attempt) {
    // Doubles from the first pause: attempts 1, 2, 3 and 4 give 0.5, 1, 2 and 4 s. The clamp also
    // keeps the shift count valid for an attempt of 0 or below.
    return kFirstRetryPause * (1 << std::clamp(attempt - 1, 0, kLongestRetryDoubling));
}

SaveOutcome DownloadMedia(const Text& urls, const MediaSaveItem& item, const SaveFolders& folders,
                          MediaFetcher& fetcher, const DownloadHooks& hooks) {
    return DownloadRun(item, folders, fetcher, hooks).Run(urls);
}

}  // namespace trelvano
