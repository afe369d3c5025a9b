// The one place that talks to glibc iconv.
#include "text/iconv_converter.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace trelvano {

namespace {
// Converts byte strings between encodings through one iconv descriptor held by a move-only object.
// Open obtains the descriptor, Convert can then be called repeatedly, and the destructor releases
// it through Close. The descriptor is stored as a void pointer and cast back for each library
// call; null marks a moved-from object, for which Convert returns an empty string.
iconv_t AsIconv(void* handle) {
    return static_cast<iconv_t>(handle);
}
}  // namespace

std::optional<IconvConverter> IconvConverter::Open(const std::string& to, const std::string& from) {
    iconv_t handle = iconv_open(to.c_str(), from.c_str());
    // iconv's own failure value is the pointer made of -1; nothing else compares to it.
    if (handle == reinterpret_cast<iconv_t>(-1)) {  // NOLINT(performance-no-int-to-ptr)
        return std::nullopt;
    }
    return IconvConverter(static_cast<void*>(handle));
}

IconvConverter::IconvConverter(IconvConverter&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)) {}

IconvConverter& IconvConverter::operator=(IconvConverter&& other) noexcept {
    if (this != &other) {
        // The descriptor held so far must be closed before the handle is overwritten, or it would
        // leak.
        Close();
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

IconvConverter::~IconvConverter() {
    Close();
}

void IconvConverter::Close() noexcept {
    if (handle_ != nullptr) {
        iconv_close(AsIconv(handle_));
        handle_ = nullptr;
    }
}

std::string IconvConverter::Convert(std::string_view input, std::size_t inputUnit,
                                    std::string_view replacement) {
    std::string output;
    if (handle_ == nullptr) {
        return output;
    }
    output.reserve(input.size() * 2 + 16);
    // Puts the descriptor back in its initial shift state, so nothing left from an earlier Convert
    // affects this one.
    iconv(AsIconv(handle_), nullptr, nullptr, nullptr, nullptr);

    char* in = const_cast<char*>(input.data());
    std::size_t inLeft = input.size();
    char chunk[8192];
    while (inLeft > 0) {
        char* out = chunk;
        std::size_t outLeft = sizeof chunk;
        const std::size_t result = iconv(AsIconv(handle_), &in, &inLeft, &out, &outLeft);
        // Appended before the result is examined, because a call that stops with an error may
        // already have converted some input into the chunk.
        output.append(chunk, static_cast<std::size_t>(out - chunk));
        if (result != static_cast<std::size_t>(-1)) {
            continue;
        }
        // The chunk filled up; in and inLeft have advanced, so the next round resumes there with
        // an empty chunk.
        if (errno == E2BIG) {
            continue;
        }
        if (errno != EILSEQ && errno != EINVAL) {
            break;
        }
        // //IGNORE would still stop with EILSEQ; replacing unit by unit always reaches the end.
        output.append(replacement);
        // At least 1 so the loop advances, at most inLeft so it cannot underflow: unit 2 with one
        // byte left skips 1.
        const std::size_t skip = std::min(std::max<std::size_t>(inputUnit, 1), inLeft);
        in += skip;
        inLeft -= skip;
    }
    // A call without input writes any closing shift sequence that a stateful target encoding
    // needs.
    char* out = chunk;
    std::size_t outLeft = sizeof chunk;
    iconv(AsIconv(handle_), nullptr, nullptr, &out, &outLeft);
    output.append(chunk, static_cast<std::size_t>(out - chunk));
    return output;
}

}  // namespace trelvano
