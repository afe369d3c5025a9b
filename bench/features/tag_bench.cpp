// The tag rewrite of a saved file against a plain copy of the same file, both on the saving
// thread's terms (written whole and flushed to disk). Usage: tag_bench CLIP.mp4 [RUNS]. Prints
// "key value" lines: tag_ms and copy_ms (medians) and tag_ratio, their ratio; and, to tell the
// library's share from the file system's, replace_ms: a plain copy that then takes the place of
// a file as large, as the rewrite does.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "features/saving/media_tags.h"

namespace {

using Clock = std::chrono::steady_clock;

// Copies in 256 KB pieces and flushes, as a save writes its part.
bool PlainCopy(const std::string& from, const std::string& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::vector<char> buffer(std::size_t{256} * 1024);
    bool ok = in >= 0 && out >= 0;
    for (ssize_t got = 1; ok && got > 0;) {
        got = ::read(in, buffer.data(), buffer.size());
        ok = got >= 0 && ::write(out, buffer.data(), static_cast<std::size_t>(got)) == got;
    }
    ok = ok && ::fsync(out) == 0;
    ::close(in);
    ::close(out);
    return ok;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: tag_bench CLIP.mp4 [RUNS]\n");
        return 2;
    }
    const std::string clip = argv[1];
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const std::string folder = std::filesystem::path(clip).parent_path().string();
    const std::string copy = folder + "/tag_bench_copy.mp4.part";
    const trelvano::MediaTags tags{"夏日海边 vlog", "海边的风", "2023-11-15",
                                   "https://www.iesdouyin.com/share/video/7300000000000000005/",
                                   "一段测试视频 #话题"};
    std::vector<double> copyMs;
    std::vector<double> tagMs;
    std::vector<double> replaceMs;
    for (int run = 0; run < runs; ++run) {
        const Clock::time_point start = Clock::now();
        if (!PlainCopy(clip, copy)) {
            std::fprintf(stderr, "tag_bench: the copy failed\n");
            return 1;
        }
        const Clock::time_point copied = Clock::now();
        if (const std::string failure = trelvano::WriteMediaTags(copy, tags); !failure.empty()) {
            std::fprintf(stderr, "tag_bench: %s\n", failure.c_str());
            return 1;
        }
        const Clock::time_point tagged = Clock::now();
        const std::string beside = copy + ".beside";
        if (!PlainCopy(clip, beside) || ::rename(beside.c_str(), copy.c_str()) != 0) {
            std::fprintf(stderr, "tag_bench: the copy beside failed\n");
            return 1;
        }
        const Clock::time_point replaced = Clock::now();
        copyMs.push_back(std::chrono::duration<double, std::milli>(copied - start).count());
        tagMs.push_back(std::chrono::duration<double, std::milli>(tagged - copied).count());
        replaceMs.push_back(std::chrono::duration<double, std::milli>(replaced - tagged).count());
        std::filesystem::remove(copy);
    }
    std::printf("file_mb %.1f\n", static_cast<double>(std::filesystem::file_size(clip)) / 1e6);
    std::printf("copy_ms %.1f\ntag_ms %.1f\nreplace_ms %.1f\ntag_ratio %.3f\n", Median(copyMs),
                Median(tagMs), Median(replaceMs), Median(tagMs) / Median(copyMs));
    return 0;
}
