// Owner of one iconv conversion descriptor; iconv.h stays inside the source file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace trelvano {

class IconvConverter {
  public:
    // Opens a converter from `from` to `to`; empty when iconv does not know either name.
    static std::optional<IconvConverter> Open(const std::string& to, const std::string& from);

    IconvConverter(const IconvConverter&) = delete;
    IconvConverter& operator=(const IconvConverter&) = delete;
    IconvConverter(IconvConverter&& other) noexcept;
    IconvConverter& operator=(IconvConverter&& other) noexcept;
    ~IconvConverter();

    // Converts the whole input. Input the target cannot hold, and malformed input, is skipped
    // `inputUnit` bytes at a time and `replacement` (already in the target encoding) is written
    // in its place, so the conversion always reaches the end.
    std::string Convert(std::string_view input, std::size_t inputUnit,
                        std::string_view replacement);

    bool valid() const noexcept { return handle_ != nullptr; }

  private:
    explicit IconvConverter(void* handle) noexcept : handle_(handle) {}
    void Close() noexcept;

    void* handle_ = nullptr;
};

}  // namespace trelvano
