// Reads the common forms of JSON text into a value builder, faster than the engine's own
// reader, and declines everything else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace trelvano {

// Builds values on a stack, as the script engine's value stack does. Its calls may leave by a
// jump (the engine's errors), so the reader keeps nothing that needs unwinding.
class JsonValueBuilder {
  public:
    virtual void PushObject() = 0;
    virtual void PushArray() = 0;
    virtual void PushString(const char* text, std::size_t size) = 0;
    virtual void PushNumber(double value) = 0;
    // A number the reader leaves to the engine's own number reading, as JSON text.
    virtual void PushNumberText(const char* text, std::size_t size) = 0;
    virtual void PushBoolean(bool value) = 0;
    virtual void PushNull() = 0;
    // [object key value] -> [object]; a key met again keeps its place and takes the new value.
    virtual void SetMember() = 0;
    // [array value] -> [array]
    virtual void SetElement(std::uint32_t index) = 0;

  protected:
    ~JsonValueBuilder() = default;
};

// The engine refuses a number whose written exponent, leading zeros aside, passes this (whatever
// its sign, its mantissa or the value it comes to). Mantissas of any length it takes.
inline constexpr std::uint32_t kLargestJsonExponent = 10000000;

// Reads `text` into one value on the builder's stack. Anything beyond the common forms (an
// error, a number the engine refuses, surrogates written as escapes, raw characters beyond
// U+FFFF or malformed UTF-8, nesting deeper than a few hundred levels) is declined with false: the
// caller then lets the engine read the text itself, so that the result, or the error reported, is
// always the engine's. `scratch` holds at least text.size() bytes for unescaped strings.
bool ReadCommonJson(std::string_view text, char* scratch, JsonValueBuilder& builder);

}  // namespace trelvano
