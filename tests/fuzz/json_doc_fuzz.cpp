// Fuzz target: JSON documents, as bytes or put together from tokens, read with the paths the
// program's features use, and texts written by every way a value is stored.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "script/json_doc.h"
#include "script/script_engine.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/support/same_as_json_parse.h"
#include "text/charset.h"

namespace {

using trelvano::JsonDoc;
using trelvano::Text;
using trelvano::fuzz::Check;

// The paths the billboards, the media resolver and the user works listing read.
constexpr const char* kTextPaths[] = {
    "billboard_data",
    "billboard_data[0].title",
    "['billboard_data'][0]['extra_list'][0].link",
    "item_list[0].video.play_addr.url_list",
    "item_list[0].duration",
    "item_list[0].statistics['digg_count']",
    "['item_list'][0].author.nickname",
    "['music_info']['play_url']['url_list'][0]",
    "['has_more']",
    "['aweme_list'][0].statistics['aweme_id']",
};

constexpr const char* kCountPaths[] = {
    "billboard_data",
    "item_list[0].video.play_addr.url_list",
    "['aweme_list']",
    "['music_info']['play_url']['url_list']",
};

bool IsPlainAscii(const Text& text) {
    for (const unsigned char c : text) {
        if (c >= 0x80 || c == '\\') {
            return false;
        }
    }
    return true;
}

// The loads hand their UTF-8 answers to the document directly: the same bytes taken as UTF-8
// must read exactly as their conversion to GBK does.
void CheckUtf8RouteAgrees(const Text& utf8) {
    JsonDoc direct;
    JsonDoc converted;
    Check(direct.ParseUtf8(utf8) == converted.Parse(trelvano::Utf8TextToGbk(utf8)),
          "the UTF-8 route parses what its GBK conversion parses");
    Check(direct.ToText() == converted.ToText(), "the UTF-8 route reads as its GBK conversion");
    for (const char* path : kTextPaths) {
        Check(direct.GetText(path) == converted.GetText(path),
              "the UTF-8 route's texts are its GBK conversion's");
    }
}

using trelvano::testing::kSameAsJsonParse;

// The document's own JSON reader must read a text exactly as the engine's JSON.parse does, and
// refuse what it refuses: a value stored as JSON (built in the engine as it is read), and a
// parsed document (built as a tree and moved into the engine by a write). Blank text stores
// undefined, which JSON.parse does not read.
void CheckReaderAgreesWithJsonParse(const Text& json) {
    if (json.find_first_not_of(" \t\r\n") == Text::npos) {
        return;
    }
    JsonDoc stored;
    const bool parsed = stored.SetValue("parsed", json, true);
    stored.SetValue("text", json);
    const Text same = stored.GetEngine()->EvalText(kSameAsJsonParse);
    Check(parsed ? same == "true" : same.empty(), "stored JSON reads as JSON.parse does");
    // A parse answers whether the text read as a value other than null.
    const bool holdsValue = parsed && stored.GetType("parsed") != trelvano::JsonTypeCode::Null;
    Check(JsonDoc().Parse(json) == holdsValue, "a parse takes what JSON.parse takes");
    if (!parsed) {
        return;
    }
    JsonDoc document;
    if (!document.Parse("{\"parsed\":" + json + "}")) {
        return;  // one level deeper, the text may pass the engine's nesting limit
    }
    document.SetValue("text", json);
    Check(document.GetEngine()->EvalText(kSameAsJsonParse) == "true",
          "a parsed document reads as JSON.parse does");
}

// A parsed document answers from its own tree until it needs the engine; every answer must be
// the engine's. The twin is made to hold its data in the engine before it is read: a text the
// document took has data there, for a document gets one verdict.
void CheckTreeAgreesWithEngine(const Text& json) {
    JsonDoc tree;
    JsonDoc engine;
    const bool parsed = tree.Parse(json);
    Check(engine.Parse(json) == parsed, "one text gets one verdict");
    engine.GetEngine()->Run("0");
    Check(!engine.GetEngine()->ReadsWithoutEngine(), "the twin holds its data in the engine");
    Check(engine.GetEngine()->EvalBool("da != null") == parsed,
          "a parsed document's data reaches the engine");
    Check(tree.ToText() == engine.ToText(), "a tree renders as the engine does");
    for (const char* path : kTextPaths) {
        Check(tree.GetText(path) == engine.GetText(path), "tree texts are the engine's");
        Check(tree.GetText(path, true) == engine.GetText(path, true), "tree JSON is the engine's");
        Check(tree.GetType(path) == engine.GetType(path), "tree types are the engine's");
        Check(tree.GetCount(path) == engine.GetCount(path), "tree counts are the engine's");
        const double a = tree.GetNumber(path);
        const double b = engine.GetNumber(path);
        Check(a == b || (a != a && b != b), "tree numbers are the engine's");
    }
}

void ReadLikeTheFeatures(const Text& json) {
    JsonDoc doc;
    trelvano::ScriptError error;
    const bool parsed = doc.Parse(json, &error);
    for (const char* path : kTextPaths) {
        doc.GetText(path);
        doc.GetText(path, true);
    }
    for (const char* path : kCountPaths) {
        Check(doc.GetCount(path) >= 0, "a count is never negative");
    }
    doc.GetSubDocument("['max_cursor']").ToText();
    doc.GetType("['aweme_list']");
    doc.GetItemText(0, "['aweme_list']", true);
    doc.GetNumber("item_list[0].duration");
    // The helper script's own walks, which recurse through whatever nesting the data has.
    std::vector<Text> found;
    Check(doc.GetMemberNames(found, "") == static_cast<int>(found.size()),
          "the member count is the number of names");
    Check(doc.GetAllValues(found, "", true) == static_cast<int>(found.size()),
          "the value count is the number of values");
    Check(doc.GetEngine()->ValueStackTop() == 0, "every read leaves the value stack balanced");
    CheckUtf8RouteAgrees(json);
    CheckReaderAgreesWithJsonParse(json);
    CheckTreeAgreesWithEngine(json);
    if (!parsed) {
        return;
    }
    const Text rendered = doc.ToText();
    Check(!rendered.empty(), "a parsed document renders as text");
    // Without escapes and wide characters nothing is lost on the way out, so the rendering
    // must read back as the same document. A root that renders as "null" (an infinite
    // number) is no document.
    if (IsPlainAscii(json) && rendered != "null") {
        JsonDoc again;
        Check(again.Parse(rendered), "a rendering parses again");
        Check(again.ToText() == rendered, "a rendering reads back unchanged");
    }
}

// Every way of writing a text stores it as data. It reads back as GBK reads it (bytes that are
// no GBK character become "?"), and whatever it holds, nothing of it ever runs: the document
// ends up with the members written and no globals of its own.
void StoreAndReadBack(const Text& value) {
    JsonDoc doc;
    const Text expected = trelvano::Utf8ToGbk(trelvano::GbkToUtf8(value));
    Check(doc.SetValue("title", value), "a text value is stored");
    Check(doc.AddItem(value, "list"), "a text item is added");
    Check(doc.AddItem(value, "list", false, true), "a text item is added in front");
    Check(doc.SetItem(1, "list ", value), "a text item is stored through a compiled path");
    Check(doc.GetType("title") == trelvano::JsonTypeCode::String, "a stored text is a string");
    Check(doc.GetText("title") == expected, "a stored text reads back");
    Check(doc.GetItemText(0, "list") == expected && doc.GetText("list[1]") == expected,
          "stored items read back");
    // As JSON the same text is read as data or refused.
    doc.SetValue("json", value, true);
    doc.AddItem(value, "raw", true);
    std::vector<Text> names;
    doc.GetMemberNames(names, "");
    const std::set<Text> allowed = {"title", "list", "json", "raw"};
    for (const Text& name : names) {
        Check(allowed.count(name) == 1, "storing adds only the members written");
    }
    Check(doc.GetEngine()->EvalText("typeof ran + typeof da.ran") == "undefinedundefined",
          "storing runs no code");
    Check(doc.GetEngine()->ValueStackTop() == 0, "storing leaves the value stack balanced");
}

// The digits of a number token: `count` of them, varied by `seed`, without a leading zero.
std::string Digits(std::size_t count, std::uint8_t seed) {
    std::string digits;
    for (std::size_t i = 0; i < count; ++i) {
        digits += static_cast<char>('0' + (seed + i * 7) % 10);
    }
    if (!digits.empty() && digits.front() == '0') {
        digits.front() = '1';
    }
    return digits;
}

// Exponents about the engine's limit, and others.
constexpr const char* kExponents[] = {"0",
                                      "7",
                                      "308",
                                      "400",
                                      "9999999",
                                      "10000000",
                                      "10000001",
                                      "00000010000000",
                                      "0000000010000001",
                                      "99999999999",
                                      "4294967296",
                                      "18446744073709551617"};

// A number token shaped by the next bytes: sign, whole digits (up to 255), fraction digits,
// exponent letter, sign and digits (about the engine's limit, or up to 63 of any kind).
std::string NumberToken(trelvano::fuzz::FuzzInput& input) {
    const std::uint8_t shape = input.TakeByte();
    const std::uint8_t whole = input.TakeByte();
    std::string number = (shape & 1) != 0 ? "-" : "";
    number += whole < 2 ? std::string("0") : Digits(whole, shape);
    if ((shape & 2) != 0) {
        const std::size_t zeros = (shape & 4) != 0 ? input.TakeByte() % 200 : 0;
        const std::size_t digits = 1 + input.TakeByte() % 40;
        number += "." + std::string(zeros, '0') + Digits(digits, whole);
    }
    if ((shape & 8) != 0) {
        number += (shape & 16) != 0 ? "E" : "e";
        number += (shape & 32) != 0 ? ((shape & 64) != 0 ? "-" : "+") : "";
        const std::uint8_t exponent = input.TakeByte();
        number += (shape & 128) != 0 ? kExponents[exponent % std::size(kExponents)]
                                     : Digits(1 + exponent % 63, shape);
    }
    return number;
}

// JSON text put together from tokens, one for each byte of the input (numbers take a few more),
// so that the fuzzer's changes to the bytes insert, drop and exchange whole tokens.
Text TokensToJson(trelvano::fuzz::FuzzInput& input) {
    static constexpr const char* kTokens[] = {"{",
                                              "}",
                                              "[",
                                              "]",
                                              ",",
                                              ":",
                                              " ",
                                              "\n",
                                              "\"a\"",
                                              "\"y\"",
                                              "\"__proto__\"",
                                              "\"\\u00e9\"",
                                              "\"\\ud800\"",
                                              "\"\xD6\xD0\"",
                                              "true",
                                              "false",
                                              "null",
                                              "\"billboard_data\"",
                                              "\"title\"",
                                              "0",
                                              "-",
                                              "1",
                                              ".",
                                              "e",
                                              "E",
                                              "+",
                                              "\"1e99999999\""};
    Text json;
    while (!input.AtEnd()) {
        const std::uint8_t token = input.TakeByte();
        json += token < 64 ? NumberToken(input) : std::string(kTokens[token % std::size(kTokens)]);
    }
    return json;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    trelvano::fuzz::FuzzInput input(data, size);
    const std::uint8_t mode = input.TakeByte();
    if ((mode & 1) != 0) {
        StoreAndReadBack(input.TakeText());
    } else {
        // Bit 2 is unused, so that stored inputs keep their meaning.
        ReadLikeTheFeatures((mode & 4) != 0 ? TokensToJson(input) : input.TakeRest());
    }
    return 0;
}
