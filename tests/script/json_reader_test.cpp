// The native JSON reader: what it takes, what it leaves to the engine, and that a document it
// reads is the one the engine's own JSON.parse makes of the same text.
#include "script/json_reader.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "script/json_doc.h"
#include "script/script_engine.h"
#include "tests/script/chosen_keys.h"
#include "tests/support/same_as_json_parse.h"

namespace trelvano {
namespace {

// Writes what the reader builds as a line of events, so that a case can show its structure.
class RecordingBuilder final : public JsonValueBuilder {
  public:
    std::string events;

    void PushObject() override { events += "{ "; }
    void PushArray() override { events += "[ "; }
    void PushString(const char* text, std::size_t size) override {
        events += "'" + std::string(text, size) + "' ";
    }
    void PushNumber(double value) override { events += std::to_string(value) + " "; }
    void PushNumberText(const char* text, std::size_t size) override {
        events += "engine(" + std::string(text, size) + ") ";
    }
    void PushBoolean(bool value) override { events += value ? "true " : "false "; }
    void PushNull() override { events += "null "; }
    void SetMember() override { events += "member "; }
    void SetElement(std::uint32_t index) override { events += "@" + std::to_string(index) + " "; }
};

struct ReaderCase {
    const char* name;
    std::string json;
    bool read;
    std::string events;  // when read
};

void PrintTo(const ReaderCase& c, std::ostream* os) {
    *os << c.name;
}

class JsonReaderTest : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(JsonReaderTest, ReadsTheCommonFormsAndLeavesTheRestToTheEngine) {
    const ReaderCase& c = GetParam();
    std::string scratch(c.json.size(), '\0');
    RecordingBuilder builder;
    ASSERT_EQ(ReadCommonJson(c.json, scratch.data(), builder), c.read) << c.json;
    if (c.read) {
        EXPECT_EQ(builder.events, c.events);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JsonReaderTest,
    ::testing::Values(
        ReaderCase{"Nested", R"( {"a" : [1, "x", {}], "b": null} )", true,
                   "{ 'a' [ 1.000000 @0 'x' @1 { @2 member 'b' null member "},
        ReaderCase{"Scalars", "[true,false,-0,0,123456789012345]", true,
                   "[ true @0 false @1 -0.000000 @2 0.000000 @3 123456789012345.000000 @4 "},
        // Fractions, exponents and long numbers are rounded by the engine, as it always does.
        ReaderCase{"NumbersForTheEngine", "[0.1,1e400,1234567890123456789]", true,
                   "[ engine(0.1) @0 engine(1e400) @1 engine(1234567890123456789) @2 "},
        ReaderCase{"Escapes", R"("a\"\\\/\b\f\n\r\t\u0041\u00e9\u4e2d")", true,
                   "'a\"\\/\b\f\n\r\tA\xC3\xA9\xE4\xB8\xAD' "},
        ReaderCase{"RawCharactersUpToFFFF", "\"\xC3\xA9\xE4\xB8\xAD\x7F\"", true,
                   "'\xC3\xA9\xE4\xB8\xAD\x7F' "},
        ReaderCase{"RepeatedKey", R"({"a":1,"a":2})", true,
                   "{ 'a' 1.000000 member 'a' 2.000000 member "},
        // The engine takes exponents up to ten million, leading zeros aside, and refuses
        // larger ones whatever the mantissa; mantissas of any length it takes.
        ReaderCase{"ExponentsTheEngineTakes", "[1e10000000,-0.5E-0000000010000000,0e+9]", true,
                   "[ engine(1e10000000) @0 engine(-0.5E-0000000010000000) @1 engine(0e+9) @2 "},
        ReaderCase{"ExponentTheEngineRefuses", "[1e10000001]", false, ""},
        ReaderCase{"NegativeExponentTheEngineRefuses", "-0.5e-99999999999999999999", false, ""},
        ReaderCase{"ZeroWithAnExponentTheEngineRefuses", "0E+10000001", false, ""},
        ReaderCase{"LongMantissa", "1" + std::string(500, '0') + ".5", true,
                   "engine(1" + std::string(500, '0') + ".5) "},
        ReaderCase{"EscapedSurrogates", R"("\ud83d\ude00")", false, ""},
        ReaderCase{"RawBeyondFFFF", "\"\xF0\x9F\x98\x80\"", false, ""},
        ReaderCase{"MalformedUtf8", "\"\xE4\xB8\"", false, ""},
        ReaderCase{"ControlCharacter", "\"a\nb\"", false, ""},
        ReaderCase{"UnknownEscape", R"("\x41")", false, ""},
        ReaderCase{"TrailingComma", "[1,]", false, ""}, ReaderCase{"LeadingZero", "01", false, ""},
        ReaderCase{"TextAfterTheValue", "{} x", false, ""}, ReaderCase{"Empty", "", false, ""},
        ReaderCase{"OtherSpace", "\v[]", false, ""},
        ReaderCase{"Deep", std::string(500, '[') + std::string(500, ']'), false, ""}),
    [](const ::testing::TestParamInfo<ReaderCase>& info) { return info.param.name; });

using trelvano::testing::kSameAsJsonParse;

// The native reading of `json` (GBK) next to JSON.parse of the same text; "" when both refuse.
// Two readings are held to it: a value stored as JSON, built in the engine as it is read, and
// a parsed document, built as a tree first and moved into the engine when a write needs it.
Text CompareWithJsonParse(const Text& json) {
    JsonDoc stored;
    const bool parsed = stored.SetValue("parsed", json, true);
    stored.SetValue("text", json);
    const Text same = stored.GetEngine()->EvalText(kSameAsJsonParse);
    if (!parsed) {
        return same.empty() ? "" : "JSON.parse read what the document refused";
    }
    if (same != "true") {
        return same.empty() ? "JSON.parse refused what the document read" : "stored: " + same;
    }
    JsonDoc document;
    if (!document.Parse("{\"parsed\":" + json + "}")) {
        return "the document refused what a stored value took";  // none nests that deep here
    }
    const bool fromTree = document.GetEngine()->ReadsWithoutEngine();
    document.SetValue("text", json);
    const Text parsedSame = document.GetEngine()->EvalText(kSameAsJsonParse);
    return parsedSame == "true" ? (fromTree ? "true" : "true, not from a tree")
                                : "parsed: " + parsedSame;
}

TEST(JsonReaderEngineTest, DocumentsReadAsTheEnginesJsonParseReadsThem) {
    const char* pieces[] = {"{",
                            "}",
                            "[",
                            "]",
                            ",",
                            ":",
                            "\"a\"",
                            "\"k\"",
                            "\"0\"",
                            "\"__proto__\"",
                            "\"\\u00e9\\/\"",
                            "1",
                            "-0",
                            "0.5",
                            "1e5",
                            "12345678901234567890",
                            "1e400",
                            "true",
                            "null",
                            " ",
                            "\n",
                            "\"\xD6\xD0\"",
                            "\"\\ud800\"",
                            "01"};
    std::mt19937 random(1000);
    int readTheSame = 0;
    for (int round = 0; round < 300; ++round) {
        Text json;
        for (int i = static_cast<int>(random() % 10); i > 0; --i) {
            json += pieces[random() % std::size(pieces)];
        }
        if (json.find_first_not_of(" \n") == Text::npos) {
            continue;  // blank JSON text stores undefined, which JSON.parse does not read
        }
        const Text answer = CompareWithJsonParse(json);
        EXPECT_TRUE(answer.empty() || answer == "true" || answer == "true, not from a tree")
            << json << ": " << answer;
        readTheSame += answer.starts_with("true") ? 1 : 0;
    }
    for (const Text json :
         {R"({"a":1,"b":[2,{"c":null}],"a":{"__proto__":[0.1,-0,1e-7]}})",
          "{\"\xD6\xD0\":\"\\u4e2d\\n\",\"x\":[[],{}]}", R"("\ud83d\ude00")", "[1e400,-1e400]"}) {
        const Text answer = CompareWithJsonParse(json);
        EXPECT_TRUE(answer.starts_with("true")) << json << ": " << answer;
    }
    EXPECT_GT(readTheSame, 30);  // the random texts did reach the comparison
}

// Objects of many keys, past the point where the reader finds a key met again by its hash, and
// past the point where the tree leaves the search for a member to the engine: a key met again
// keeps its first place and takes the last value, as JSON.parse does, at every depth.
TEST(JsonReaderEngineTest, ObjectsOfManyKeysReadAsJsonParseReadsThem) {
    const auto manyKeys = [](int count, const std::string& inner) {
        std::string json = "{";
        for (int i = 0; i < count; ++i) {
            json += "\"k" + std::to_string(i) +
                    "\":" + (i == count / 2 ? inner : std::to_string(i)) + ",";
        }
        // Keys met again: the first, one in the middle, the last, and one written with an escape.
        return json + R"("k0":"again","k)" + std::to_string(count / 3) + R"(":[],"\u006b1":-1,"k)" +
               std::to_string(count - 1) + R"(":{"last":true}})";
    };
    for (const int count : {17, 100, 3000}) {
        const std::string json = manyKeys(count, manyKeys(40, manyKeys(20, "null")));
        EXPECT_EQ(CompareWithJsonParse(json), "true") << count << " keys";
        JsonDoc doc;
        ASSERT_TRUE(doc.Parse(json));
        EXPECT_EQ(doc.GetText("k0"), "again");
        EXPECT_EQ(doc.GetText("k1"), "-1");
        EXPECT_EQ(doc.GetType("k" + std::to_string(count / 3)), JsonTypeCode::Array);
        EXPECT_EQ(doc.GetText("k" + std::to_string(count / 2) + ".k20.k0"), "again");
        EXPECT_EQ(doc.GetText("k" + std::to_string(count - 1) + ".last"), "true");
        EXPECT_EQ(doc.GetText("k" + std::to_string(count - 2)), std::to_string(count - 2));
        std::vector<Text> names;
        EXPECT_EQ(doc.GetMemberNames(names, ""), count);
        EXPECT_EQ(names.front(), "k0");
        EXPECT_EQ(names.back(), "k" + std::to_string(count - 1));
    }
}

// Keys chosen to fall into a few slots of a table hashed by the library's fixed hash, with keys
// met again: read as JSON.parse reads them, the last value of a key met again in its first place.
TEST(JsonReaderEngineTest, KeysChosenAgainstAFixedHashReadAsJsonParseReadsThem) {
    const auto keys = test::KeysCollidingUnderStdHash(4000, 13, 32);
    ASSERT_EQ(keys.size(), 4000u);
    std::string json = test::ObjectOfKeys(keys);
    json.back() = ',';
    json += "\"" + keys[0] + "\":\"again\",\"" + keys[2000] + "\":[],\"" + keys[3999] + "\":{}}";
    EXPECT_EQ(CompareWithJsonParse(json), "true");
    JsonDoc doc;
    ASSERT_TRUE(doc.Parse(json));
    EXPECT_EQ(doc.GetText(keys[0]), "again");
    EXPECT_EQ(doc.GetType(keys[2000]), JsonTypeCode::Array);
    EXPECT_EQ(doc.GetText(keys[1999]), "1999");
}

}  // namespace
}  // namespace trelvano
