// Writing labels into a saved media file: a stream copy through libavformat into a new file
// beside it, which replaces the old one only once written whole.
#include "features/saving/media_tags.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/mem.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "text/clean_text.h"

namespace trelvano {
namespace {

// Pieces as large as a plain copy of the file would use (a larger one measured no faster).
constexpr int kIoBufferSize = 256 * 1024;

// Owns one descriptor and closes it exactly once. Copying is deleted because two owners would both
// close the same number, which the system may by then have given to another file.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { Close(); }
    // Answers a pointer rather than the number because libavformat hands it back to the callbacks
    // as their opaque argument. The object must therefore outlive each I/O context opened on it.
    int* Handle() { return &fd_; }
    bool IsOpen() const { return fd_ >= 0; }
    // Puts -1 in place before closing, so a second call, or the destructor after an explicit
    // Close, does nothing and answers 0. The explicit call exists so that WriteMediaTags can see a
    // failed close, which a destructor could not report.
    int Close() { return fd_ >= 0 ? ::close(std::exchange(fd_, -1)) : 0; }

  private:
    int fd_;
};

// Frees the buffer through the context and not through the pointer first allocated, since
// libavformat may have swapped in a buffer of its own. avio_context_free does not free the buffer,
// so it has to go first.
struct IoContextFree {
    void operator()(AVIOContext* io) const {
        av_freep(static_cast<void*>(&io->buffer));
        avio_context_free(&io);
    }
};
// Closing the input leaves its pb alone because AVFMT_FLAG_CUSTOM_IO is set; IoContextFree
// releases that part.
struct InputFree {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct OutputFree {
    void operator()(AVFormatContext* context) const { avformat_free_context(context); }
};
struct PacketFree {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
using IoContext = std::unique_ptr<AVIOContext, IoContextFree>;
using InputContext = std::unique_ptr<AVFormatContext, InputFree>;
using OutputContext = std::unique_ptr<AVFormatContext, OutputFree>;
using Packet = std::unique_ptr<AVPacket, PacketFree>;

// Read callback for libavformat. It may answer fewer bytes than asked, but the end of the file
// must be told as AVERROR_EOF: read's 0 is not the end mark that libavformat expects.
int ReadFile(void* opaque, std::uint8_t* buffer, int size) {
    const ssize_t got = ::read(*static_cast<int*>(opaque), buffer, static_cast<std::size_t>(size));
    if (got < 0) {
        return AVERROR(errno);
    }
    return got == 0 ? AVERROR_EOF : static_cast<int>(got);
}

// Write callback that repeats until the whole block is out, because write may take only part of
// it. With 100 bytes to write and 60 taken, the next round starts at buffer + 60 and asks for 40.
int WriteFile(void* opaque, std::uint8_t* buffer, int size) {
    for (int done = 0; done < size;) {
        const ssize_t wrote = ::write(*static_cast<int*>(opaque), buffer + done,
                                      static_cast<std::size_t>(size - done));
        if (wrote < 0 && errno != EINTR) {
            return AVERROR(errno);
        }
        // An interrupted write answers -1; counted as 0 here, it makes the loop try the same bytes
        // again instead of moving backwards.
        done += static_cast<int>(std::max<ssize_t>(wrote, 0));
    }
    return size;
}

// Seek callback for both directions. The MP4 muxer needs it to go back and fill in sizes it learns
// only after the data is written.
std::int64_t SeekFile(void* opaque, std::int64_t offset, int whence) {
    const int fd = *static_cast<int*>(opaque);
    // AVSEEK_SIZE is a question about the file's size, not a move, so the descriptor's position
    // has to stay where it is.
    if ((whence & AVSEEK_SIZE) != 0) {
        struct stat status {};
        return ::fstat(fd, &status) == 0 ? status.st_size : AVERROR(errno);
    }
    // AVSEEK_FORCE is a libavformat flag that lseek does not know, so it is masked off before the
    // call.
    const off_t at = ::lseek(fd, offset, whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : at;
}

// File names never reach libavformat: it reads and writes through descriptors opened here.
IoContext OpenIo(int* fd, bool writing) {
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
    if (buffer == nullptr) {
        return nullptr;
    }
    AVIOContext* io =
        avio_alloc_context(buffer, kIoBufferSize, writing ? 1 : 0, fd, writing ? nullptr : ReadFile,
                           writing ? WriteFile : nullptr, SeekFile);
    // Without a context nothing owns the buffer yet, so it is freed here; otherwise IoContextFree
    // takes care of both.
    if (io == nullptr) {
        av_free(buffer);
    }
    return IoContext(io);
}

std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// The muxer that writes the same kind of file as the demuxer read, or nullptr.
const char* OutputFormatFor(const AVInputFormat& input) {
    // A demuxer's name can be a comma-separated list of the formats it handles, as it is for the
    // MP4 family, so "mp4" is searched for within it. The MP3 demuxer has a single name and is
    // compared whole.
    const std::string_view name = input.name;
    if (name.find("mp4") != std::string_view::npos) {
        return "mp4";
    }
    return name == "mp3" ? "mp3" : nullptr;
}

// Cleans and cuts the value to kLongestTag before it is stored. Emptiness is tested after
// cleaning, so a text with nothing left sets no tag; av_dict_set copies the string, so `clean` may
// go out of scope.
void SetTag(AVDictionary** metadata, const char* key, const std::string& value) {
    const std::string clean = CleanLabelText(value, kLongestTag);
    if (!clean.empty()) {
        av_dict_set(metadata, key, clean.c_str(), 0);
    }
}

// MP4 shows these as ©nam, ©ART, ©day, ©cmt and desc; MP3 as ID3 TIT2, TPE1, TDRC, COMM, TXXX.
void SetTags(AVDictionary** metadata, const MediaTags& tags) {
    SetTag(metadata, "title", tags.title);
    SetTag(metadata, "artist", tags.artist);
    SetTag(metadata, "date", tags.date);
    SetTag(metadata, "comment", tags.comment);
    SetTag(metadata, "description", tags.description);
}

// One stream copy from one descriptor to another, without decoding or encoding. Run takes the
// steps in a fixed order, each relying on what the one before set up, and stops at the first that
// answers a text. An object serves one Run, as its stream map and counts are filled only once.
class Remux {
  public:
    // "" once `output` holds the whole of `input` with the tags.
    std::string Run(int* input, int* output, const MediaTags& tags) {
        std::string failure = OpenInput(input);
        if (failure.empty()) {
            failure = OpenOutput(output, tags);
        }
        if (failure.empty()) {
            failure = CopyPackets();
        }
        if (failure.empty()) {
            failure = Finish();
        }
        return failure;
    }

  private:
    std::string OpenInput(int* fd) {
        inputIo_ = OpenIo(fd, false);
        AVFormatContext* context = avformat_alloc_context();
        if (!inputIo_ || context == nullptr) {
            // Still owned by nobody at this point, so it is freed by hand; a null context is
            // accepted.
            avformat_free_context(context);
            return "out of memory";
        }
        // Both must be set before avformat_open_input: with no file name given, the descriptor
        // behind pb is the sole source of data.
        context->pb = inputIo_.get();
        context->flags |= AVFMT_FLAG_CUSTOM_IO;
        // On failure avformat_open_input frees the context itself.
        if (const int error = avformat_open_input(&context, nullptr, nullptr, nullptr); error < 0) {
            return "not a media file (" + AvError(error) + ")";
        }
        input_.reset(context);
        // An MP4's index describes its streams whole; only an MP3 must be read into to learn its
        // rate and channels, which would otherwise cost the decoding of the first frames.
        if (std::string_view(context->iformat->name) == "mp3") {
            if (const int error = avformat_find_stream_info(context, nullptr); error < 0) {
                return "unreadable streams (" + AvError(error) + ")";
            }
        }
        return "";
    }

    std::string OpenOutput(int* fd, const MediaTags& tags) {
        // Chosen from what the demuxer recognised in the content, not from the path, so a file
        // with a misleading name is still written as what it is, or refused.
        const char* format = OutputFormatFor(*input_->iformat);
        if (format == nullptr) {
            return std::string("neither MP4 nor MP3 but ") + input_->iformat->name;
        }
        AVFormatContext* context = nullptr;
        avformat_alloc_output_context2(&context, nullptr, format, nullptr);
        output_.reset(context);
        outputIo_ = OpenIo(fd, true);
        if (!output_ || !outputIo_) {
            return "out of memory";
        }
        output_->pb = outputIo_.get();
        output_->flags |= AVFMT_FLAG_CUSTOM_IO;
        if (!MapStreams()) {
            return "a stream could not be copied";
        }
        // The input's own metadata goes in first, so where both have a key the new label replaces
        // the old one. Both must come before the header is written, since muxers may write labels
        // from there on.
        av_dict_copy(&output_->metadata, input_->metadata, 0);
        SetTags(&output_->metadata, tags);
        const int error = avformat_write_header(output_.get(), nullptr);
        return error < 0 ? "the header could not be written (" + AvError(error) + ")" : "";
    }

    // Makes an output stream for each video, audio and subtitle stream and notes where it went.
    // With data, audio and video at inputs 0, 1 and 2 the map becomes -1, 0, 1, and CopyPackets
    // uses it to renumber packets.
    bool MapStreams() {
        for (unsigned i = 0; i < input_->nb_streams; ++i) {
            const AVStream& in = *input_->streams[i];
            const AVMediaType type = in.codecpar->codec_type;
            if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO &&
                type != AVMEDIA_TYPE_SUBTITLE) {
                streamMap_.push_back(-1);
                continue;
            }
            AVStream* out = avformat_new_stream(output_.get(), nullptr);
            if (out == nullptr || avcodec_parameters_copy(out->codecpar, in.codecpar) < 0) {
                return false;
            }
            // A codec tag belongs to the container it was read from; 0 lets the muxer choose one
            // that suits its own.
            out->codecpar->codec_tag = 0;
            // Only a wish: avformat_write_header may settle on another time base, which is why
            // CopyPackets rescales every packet it passes on.
            out->time_base = in.time_base;
            out->disposition = in.disposition;
            av_dict_copy(&out->metadata, in.metadata, 0);
            streamMap_.push_back(out->index);
        }
        packetsRead_.assign(streamMap_.size(), 0);
        // A file whose streams were all left out would give a copy with nothing to play, so it
        // counts as a failure.
        return output_->nb_streams > 0;
    }

    std::string CopyPackets() {
        const Packet packet(av_packet_alloc());
        if (!packet) {
            return "out of memory";
        }
        int read = 0;
        while ((read = av_read_frame(input_.get(), packet.get())) >= 0) {
            const auto from = static_cast<std::size_t>(packet->stream_index);
            // Drops packets of streams that were left out, and of streams the demuxer discovers
            // only while reading, for which the written header has no place.
            if (from >= streamMap_.size() || streamMap_[from] < 0) {
                av_packet_unref(packet.get());
                continue;
            }
            // Counted by input stream, because MissingPackets compares with the input's index.
            ++packetsRead_[from];
            const int to = streamMap_[from];
            av_packet_rescale_ts(packet.get(), input_->streams[from]->time_base,
                                 output_->streams[to]->time_base);
            packet->stream_index = to;
            // The byte position referred to the input file and means nothing in the output; -1
            // marks it unknown.
            packet->pos = -1;
            // Takes the packet's data, whatever it answers.
            if (const int error = av_interleaved_write_frame(output_.get(), packet.get());
                error < 0) {
                return "a packet could not be written (" + AvError(error) + ")";
            }
        }
        // Only a proper end of file leads on to the sample check; another negative answer means
        // that reading broke off.
        return read == AVERROR_EOF ? MissingPackets()
                                   : "the file ends early (" + AvError(read) + ")";
    }

    // A file cut short still demuxes up to its cut: its index names how many samples it holds.
    std::string MissingPackets() const {
        for (std::size_t i = 0; i < streamMap_.size(); ++i) {
            const std::int64_t announced = input_->streams[i]->nb_frames;
            // libavformat leaves nb_frames at 0 when the count is unknown, so such a stream is not
            // judged. If the index names 300 samples and 280 packets came out, the copy is refused
            // and the original stays.
            if (streamMap_[i] >= 0 && announced > 0 && packetsRead_[i] != announced) {
                return "the file holds fewer samples than its index names";
            }
        }
        // A read error can surface to the demuxer as a plain end of file, so the I/O context's own
        // error is looked at as well.
        return inputIo_->error < 0 ? "the file could not be read whole" : "";
    }

    std::string Finish() {
        if (const int error = av_write_trailer(output_.get()); error < 0) {
            return "the index could not be written (" + AvError(error) + ")";
        }
        // Pushes out what is still buffered, after which the error field tells of a failed write
        // that no earlier answer reported.
        avio_flush(outputIo_.get());
        return outputIo_->error < 0
                   ? "the file could not be written (" + AvError(outputIo_->error) + ")"
                   : "";
    }

    // Declared so that the contexts go before the I/O they use.
    IoContext inputIo_;
    IoContext outputIo_;
    InputContext input_;
    OutputContext output_;
    std::vector<int> streamMap_;
    std::vector<std::int64_t> packetsRead_;
};

}  // namespace

// Remuxes into a neighbour in the same folder, so that the final rename stays within one file
// system and swaps the files in a single step. `path` is opened for reading only; until the
// rename, no step changes it.
std::string WriteMediaTags(const std::string& path, const MediaTags& tags) {
    FileDescriptor input(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!input.IsOpen()) {
        return "it could not be opened";
    }
    // Ends in ".part" like the file it replaces, so whatever clears unfinished saves clears it.
    const std::string tagged = path + ".tags.part";
    // O_EXCL refuses a name that already exists, so another file's content is never overwritten,
    // and O_NOFOLLOW refuses a symbolic link in the last place of the path.
    FileDescriptor output(
        ::open(tagged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (!output.IsOpen()) {
        return "no room for the tagged copy";
    }
    std::string failure = Remux().Run(input.Handle(), output.Handle(), tags);
    // The data must reach the disk before the rename, or a power cut could leave the name pointing
    // at an incomplete file. The descriptor is closed here so that an error reported only on
    // closing still counts.
    if (failure.empty() && (::fsync(*output.Handle()) != 0 || output.Close() != 0)) {
        failure = "the tagged copy could not be written";
    }
    if (failure.empty() && ::rename(tagged.c_str(), path.c_str()) != 0) {
        failure = "the tagged copy could not take its place";
    }
    if (!failure.empty()) {
        ::unlink(tagged.c_str());
    }
    return failure;
}

}  // namespace trelvano
