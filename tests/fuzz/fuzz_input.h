// Splits one fuzz input into the flags and texts a target needs, the same way in both builds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace trelvano::fuzz {

// Texts are separated by NUL bytes: the program's texts end at their first NUL anyway, and a
// seed input stays writable by hand.
class FuzzInput {
  public:
    FuzzInput(const std::uint8_t* data, std::size_t size) noexcept : data_(data), size_(size) {}

    bool AtEnd() const noexcept { return offset_ >= size_; }

    // The next byte; 0 once the input is used up.
    std::uint8_t TakeByte() noexcept { return offset_ < size_ ? data_[offset_++] : 0; }

    // The bytes up to the next NUL (which is consumed) or to the end.
    std::string TakeText() {
        std::size_t end = offset_;
        while (end < size_ && data_[end] != 0) {
            ++end;
        }
        std::string text(reinterpret_cast<const char*>(data_ + offset_), end - offset_);
        offset_ = end < size_ ? end + 1 : end;
        return text;
    }

    // Everything not yet taken, NULs included.
    std::string TakeRest() {
        std::string rest(reinterpret_cast<const char*>(data_ + offset_), size_ - offset_);
        offset_ = size_;
        return rest;
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t offset_ = 0;
};

// A broken property: stop here, so that the fuzzer keeps the input and replay fails on it.
[[noreturn]] void Fail(const char* what);

inline void Check(bool holds, const char* what) {
    if (!holds) {
        Fail(what);
    }
}

}  // namespace trelvano::fuzz
