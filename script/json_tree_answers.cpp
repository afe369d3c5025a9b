// The native document tree: the answers of reads, converted from the values walked to as the
// engine's conversions convert them.
#include <string>

#include "script/engine_forms.h"
#include "script/json_tree.h"
#include "script/json_tree_p.h"
#include "text/ascii_stretches.h"
#include "text/common_gbk_characters.h"

namespace trelvano {

namespace {

// The JSON text of a string the engine writes unchanged but for quotes and backslashes:
// printable ASCII and the common characters of Chinese text. Nullopt for any other.
std::optional<std::string> PlainJsonString(std::string_view utf8) {
    // Goes through the text in turns: a run of ASCII, escaped byte by byte, then a stretch of
    // other characters taken or refused as a whole. With a"b the result is "a\"b", and an empty
    // string gives just the two quotes.
    std::string json = "\"";
    std::size_t at = 0;
    while (at < utf8.size()) {
        const std::size_t asciiEnd = AsciiRunEnd(utf8, at);
        for (; at < asciiEnd; ++at) {
            const char c = utf8[at];
            // JSON needs more than a leading backslash for control characters, so one of them
            // anywhere gives up the whole string.
            if (c < 0x20 || c == 0x7F) {
                return std::nullopt;
            }
            if (c == '"' || c == '\\') {
                json += '\\';
            }
            json += c;
        }
        if (at < utf8.size()) {
            const std::size_t end = Utf8StretchEnd(utf8, at);
            if (!SurvivesGbkUnchanged(utf8.substr(at, end - at))) {
                return std::nullopt;
            }
            json.append(utf8.substr(at, end - at));
            at = end;
        }
    }
    return json + "\"";
}

}  // namespace

// Flattens a walked value into one record, so that the conversions need not ask where it came
// from. An array's length has no node of its own and poses as a number node.
JsonTree::Facts JsonTree::FactsOf(const Value& value) const {
    if (value.kind == Value::Kind::Length) {
        return {false, false, Kind::Number, value.length, {}, 0, 0};
    }
    // A value that is absent is `nothing` without being `isNull`; a JSON null is both. JsonOf
    // depends on that difference.
    if (value.kind != Value::Kind::Node) {
        return {true, false, Kind::Null, 0, {}, 0, 0};
    }
    const Node& node = nodes_[value.node];
    const bool isNull = node.kind == Kind::Null;
    const bool textual = node.kind == Kind::String || node.kind == Kind::EngineNumber;
    const std::string_view text = textual ? TextOf(node) : std::string_view();
    // For an EngineNumber the number is only the 0 the builder stored, so its text is what counts.
    // `size` is bytes for texts and members for containers, so check the kind before using it.
    return {isNull, isNull, node.kind, node.number, text, node.size, node.first};
}

namespace {

using Answer = JsonTree::Answer;
using Kind = JsonTree::Kind;

// Passes nullopt through, so a helper that declines makes the whole read decline.
std::optional<Answer> TextAnswer(std::optional<Text> text) {
    if (!text) {
        return std::nullopt;
    }
    Answer answer;
    answer.text = std::move(*text);
    return answer;
}

// A settled answer, unlike nullopt, which sends the read to the engine.
Answer Failed() {
    Answer answer;
    answer.failed = true;
    return answer;
}

// `nothing` must be tested first: a null node would otherwise come out of the switch as a Number.
ValueClass ClassOf(bool nothing, Kind kind) {
    if (nothing) {
        return ValueClass::Nothing;
    }
    switch (kind) {
        case Kind::String:
            return ValueClass::String;
        case Kind::Object:
            return ValueClass::Object;
        case Kind::Array:
            return ValueClass::Array;
        case Kind::True:
        case Kind::False:
            return ValueClass::Boolean;
        case Kind::Number:
        case Kind::EngineNumber:
        case Kind::Null:
            break;
    }
    return ValueClass::Number;
}

}  // namespace

// The answer as the engine's conversions give it, where they are plain; nullopt elsewhere.
std::optional<JsonTree::Answer> JsonTree::Convert(const Value& value, PathReading reading) const {
    // Must come before FactsOf, which would turn a failed walk into an absent value, and
    // HoldsValue would then answer false instead of failing.
    if (value.kind == Value::Kind::Failed) {
        return Failed();
    }
    const Facts facts = FactsOf(value);
    Answer answer;
    switch (reading) {
        case PathReading::HoldsValue:
            answer.boolean = !facts.nothing;
            return answer;
        case PathReading::Count:
            // Objects and strings have a size too, but count as 0: {"a":1,"b":2} gives 0, [1,2]
            // gives 2.
            answer.number = !facts.nothing && facts.kind == Kind::Array ? facts.size : 0;
            return answer;
        case PathReading::Class:
            answer.valueClass = ClassOf(facts.nothing, facts.kind);
            return answer;
        case PathReading::Number:
            return NumberOf(facts);
        case PathReading::Text:
            return TextOf(facts);
        case PathReading::Json:
            return JsonOf(facts);
        case PathReading::String:
            if (facts.nothing || facts.kind != Kind::String) {
                return Failed();  // only a string answers text
            }
            return TextAnswer(FromEngineText(facts.text));
    }
    return std::nullopt;
}

// Null, absent values and false leave the answer's default 0. Strings, containers and EngineNumber
// go to the engine.
std::optional<JsonTree::Answer> JsonTree::NumberOf(const Facts& facts) {
    Answer answer;
    if (facts.nothing || facts.kind == Kind::False) {
        return answer;
    }
    if (facts.kind == Kind::True || facts.kind == Kind::Number) {
        // A True node stores 0 as its number, so the 1 has to be given here.
        answer.number = facts.kind == Kind::True ? 1 : facts.number;
        return answer;
    }
    return std::nullopt;
}

std::optional<JsonTree::Answer> JsonTree::TextOf(const Facts& facts) const {
    if (facts.nothing) {
        return Failed();  // no text of null or undefined
    }
    switch (facts.kind) {
        case Kind::String:
            return TextAnswer(FromEngineText(facts.text));
        case Kind::Number:
            return TextAnswer(WholeNumberText(facts.number));
        case Kind::True:
        case Kind::False:
            return TextAnswer(Text(facts.kind == Kind::True ? "true" : "false"));
        case Kind::Array:
            return TextAnswer(JoinedElements(facts));
        // Objects and EngineNumber end here; null was already answered as a failure above.
        default:
            return std::nullopt;
    }
}

// An array's text is its elements' texts joined by commas, null as nothing. Elements whose
// text the engine writes in its own way leave the whole text to it.
std::optional<Text> JsonTree::JoinedElements(const Facts& facts) const {
    // The comma is added before looking at the element, so a null still leaves its place:
    // [1,null,"a"] gives 1,,a and an empty array gives an empty text.
    std::string joined;
    for (std::uint32_t i = 0; i < facts.size; ++i) {
        const Node& element = nodes_[members_[facts.first + i].node];
        joined += i == 0 ? "" : ",";
        if (element.kind == Kind::String) {
            joined.append(TextOf(element));
        } else if (element.kind == Kind::Number) {
            const auto digits = WholeNumberText(element.number);
            if (!digits) {
                return std::nullopt;
            }
            joined += *digits;
        } else if (element.kind == Kind::True || element.kind == Kind::False) {
            joined += element.kind == Kind::True ? "true" : "false";
        } else if (element.kind != Kind::Null) {
            // A nested array, an object or an EngineNumber discards what was joined so far.
            return std::nullopt;
        }
    }
    return FromEngineText(joined);
}

// Null passes this first test, although it is `nothing`, and is written as null below.
std::optional<JsonTree::Answer> JsonTree::JsonOf(const Facts& facts) {
    if (facts.nothing && !facts.isNull) {
        return Failed();  // undefined has no JSON text
    }
    switch (facts.kind) {
        case Kind::Null:
            return TextAnswer(Text("null"));
        case Kind::String: {
            // The string is quoted and escaped before FromEngineText converts it, so the added
            // characters go through the same conversion.
            const auto json = PlainJsonString(facts.text);
            return json ? TextAnswer(FromEngineText(*json)) : std::nullopt;
        }
        case Kind::Number:
            return TextAnswer(WholeNumberText(facts.number));
        case Kind::True:
        case Kind::False:
            return TextAnswer(Text(facts.kind == Kind::True ? "true" : "false"));
        // Containers are not written out here, even when empty.
        default:
            return std::nullopt;
    }
}

std::optional<JsonTree::Answer> JsonTree::Read(const std::vector<std::string_view>& steps,
                                               PathReading reading) const {
    // Nullopt from the walk means only the engine can tell; a walk that failed still returns a
    // value, which Convert turns into a failed answer.
    const auto value = Walk(steps);
    if (!value) {
        return std::nullopt;
    }
    return Convert(*value, reading);
}

}  // namespace trelvano
