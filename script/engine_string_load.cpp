// Whether the strings of a document would pile into a few slots of the script engine's own
// string table.
#include "script/engine_string_load.h"

#include <cstring>
#include <new>
#include <string>

#include "script/keyed_hash.h"

namespace trelvano {

namespace {

// The engine's table never has fewer slots than this; its slot is the hash's low bits.
constexpr std::uint32_t kSmallestTable = 1024;
// The engine samples every ((length >> 5) + 1)th byte, from the last one back.
constexpr int kSampleShift = 5;

}  // namespace

std::uint32_t EngineStringLoad::UnseededHash(std::string_view bytes) {
    std::uint32_t hash = 0;
    const std::size_t step = (bytes.size() >> kSampleShift) + 1;
    for (std::size_t at = bytes.size(); at >= step; at -= step) {
        hash = hash * 33 + static_cast<unsigned char>(bytes[at - 1]);
    }
    return hash;
}

std::size_t EngineStringLoad::GroupHash::operator()(std::uint64_t group) const {
    char bytes[sizeof group];
    std::memcpy(bytes, &group, sizeof group);
    return static_cast<std::size_t>(KeyedHash({bytes, sizeof bytes}));
}

void EngineStringLoad::Add(std::string_view bytes) {
    const auto keyAt = [this](std::size_t position) { return distinct_[position]; };
    if (index_.FindOrAdd(bytes, distinct_.size(), keyAt) != distinct_.size()) {
        return;  // the engine keeps one copy of a string
    }
    distinct_.push_back(bytes);
    const std::uint64_t group =
        (static_cast<std::uint64_t>(bytes.size()) << 32) | (UnseededHash(bytes) % kSmallestTable);
    const std::size_t before = groups_[group]++;
    work_ += 2 * before + 1;
}

namespace {

// The escape after a backslash at `at`, written out as the engine holds it (characters of
// \u escapes, surrogates too, in up to three bytes); `at` moves past it.
void Unescape(std::string_view json, std::size_t& at, std::string& out) {
    const char c = json[at++];
    const std::string_view simple = "\"\\/bfnrt";
    const std::string_view written = "\"\\/\b\f\n\r\t";
    if (c != 'u') {
        const std::size_t which = simple.find(c);
        out += which == std::string_view::npos ? c : written[which];
        return;
    }
    unsigned code = 0;
    for (int i = 0; i < 4 && at < json.size(); ++i, ++at) {
        const char digit = json[at];
        const unsigned value = digit <= '9' ? digit - '0' : (digit | 0x20) - 'a' + 10;
        code = code * 16 + (value & 0xF);
    }
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// The strings of `json` as the engine would hold them, tallied.
bool StringsOfJsonFlood(std::string_view json) {
    // Unescaped strings are never longer than their JSON text, so the store never moves and
    // the views into it stay valid.
    std::string unescaped;
    unescaped.reserve(json.size());
    EngineStringLoad load;
    std::size_t at = 0;
    while (at < json.size()) {
        if (json[at++] != '"') {
            continue;
        }
        const std::size_t start = unescaped.size();
        while (at < json.size() && json[at] != '"') {
            if (json[at] == '\\' && at + 1 < json.size()) {
                ++at;
                Unescape(json, at, unescaped);
            } else {
                unescaped += json[at++];
            }
        }
        ++at;
        load.Add(std::string_view(unescaped).substr(start));
    }
    return load.Floods();
}

}  // namespace

bool JsonStringsFloodEngine(std::string_view json) noexcept {
    // Below the base work, even strings all in one group cost little: a string takes at least
    // three bytes of text, so a short text holds too few to flood.
    if (json.size() / 3 * (json.size() / 3) <= EngineStringLoad::kBaseWork) {
        return false;
    }
    try {
        return StringsOfJsonFlood(json);
    } catch (const std::bad_alloc&) {
        return true;  // the engine would not have had the room either
    }
}

}  // namespace trelvano
