// Tests of the JSON document: paths, types, renderings, escaping, merges, parse errors, copies.
#include "script/json_doc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "script/script_engine.h"
#include "text/charset.h"

namespace trelvano {
namespace {

// Test texts are written in UTF-8 and handed over in the program's GBK.
Text Gbk(const char* utf8) {
    return Utf8ToGbk(utf8);
}

class JsonDocTest : public ::testing::Test {
  protected:
    // Every operation must leave the engine's value stack as it found it, errors included.
    void TearDown() override { EXPECT_EQ(doc.GetEngine()->ValueStackTop(), 0); }

    void Load(const Text& json) { ASSERT_TRUE(doc.Parse(json)) << json; }

    JsonDoc doc;
};

TEST_F(JsonDocTest, ANewDocumentIsAnEmptyObject) {
    EXPECT_EQ(doc.ToText(), "{}");
    EXPECT_EQ(doc.GetType(""), JsonTypeCode::Object);
}

struct PathCase {
    const char* path;
    const char* expected;
};

class JsonPathTest : public JsonDocTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(JsonPathTest, ReadsTheSameMemberInEveryPathForm) {
    Load(R"({"item_list":[{"desc":"first"},{"desc":"second"}],"data":{"list":[1,2]},)"
         R"("billboard_data":[{"title":"a"},{"title":"b"},{"title":"c"},{"title":"d"}]})");
    EXPECT_EQ(doc.GetText(GetParam().path), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, JsonPathTest,
    ::testing::Values(PathCase{"['item_list'][0].desc", "first"},
                      PathCase{"item_list[0].desc", "first"},
                      PathCase{"da.item_list[0].desc", "first"},
                      PathCase{"item_list[1]['desc']", "second"},
                      PathCase{"['billboard_data'][3].title", "d"},
                      PathCase{"da['billboard_data'][2].title", "c"},
                      // A first member that merely starts with the root's letters is prefixed.
                      PathCase{"data.list", "1,2"}, PathCase{"data['list'][1]", "2"}));

TEST_F(JsonDocTest, AWrittenRootOnAMissingMemberIsPrefixedASecondTime) {
    Text path = "da.x";
    EXPECT_FALSE(doc.ResolvePath(path));
    EXPECT_EQ(path, "da.da.x");

    EXPECT_FALSE(doc.SetValue("da.x", "v"));
    EXPECT_EQ(doc.ToText(), "{}");
    EXPECT_TRUE(doc.SetValue("x", "v"));
    EXPECT_EQ(doc.GetText("da.x"), "v");

    Text existing = "da.x";
    EXPECT_TRUE(doc.ResolvePath(existing));
    EXPECT_EQ(existing, "da.x");
    Text plain = "x";
    EXPECT_TRUE(doc.ResolvePath(plain));
    EXPECT_EQ(plain, "da.x");
}

struct ValueCase {
    const char* path;
    JsonTypeCode type;
    const char* text;  // GetText without asJson
    const char* json;  // GetText with asJson
    int count;
};

class JsonValueTest : public JsonDocTest, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(JsonValueTest, AnswersTypeTextJsonAndCount) {
    Load(R"({"s":"text","n":1.5,"i":42,"t":true,"f":false,"o":{"k":"v"},"a":[1,"x",true],)"
         R"("e":[],"z":null})");
    const ValueCase& c = GetParam();
    EXPECT_EQ(doc.GetType(c.path), c.type);
    EXPECT_EQ(doc.GetText(c.path), c.text);
    EXPECT_EQ(doc.GetText(c.path, true), c.json);
    EXPECT_EQ(doc.GetCount(c.path), c.count);
}

INSTANTIATE_TEST_SUITE_P(
    Values, JsonValueTest,
    ::testing::Values(ValueCase{"s", JsonTypeCode::String, "text", R"("text")", 0},
                      ValueCase{"n", JsonTypeCode::Number, "1.5", "1.5", 0},
                      ValueCase{"i", JsonTypeCode::Number, "42", "42", 0},
                      ValueCase{"t", JsonTypeCode::Boolean, "true", "true", 0},
                      ValueCase{"f", JsonTypeCode::Boolean, "false", "false", 0},
                      ValueCase{"o", JsonTypeCode::Object, "[object Object]", R"({"k":"v"})", 0},
                      ValueCase{"a", JsonTypeCode::Array, "1,x,true", R"([1,"x",true])", 3},
                      ValueCase{"e", JsonTypeCode::Array, "", "[]", 0},
                      ValueCase{"z", JsonTypeCode::Null, "", "null", 0},
                      ValueCase{"missing", JsonTypeCode::Null, "", "", 0},
                      ValueCase{"missing.deeper", JsonTypeCode::Unknown, "", "", 0},
                      ValueCase{"a[", JsonTypeCode::Unknown, "", "", 0}));

TEST_F(JsonDocTest, ParseFailuresReportTheirPlaceAndLeaveTheDocumentUsable) {
    ScriptError error;
    error.Number = 99;
    error.Description = "stale";
    EXPECT_FALSE(doc.Parse("", &error));
    EXPECT_EQ(error.Number, 0);
    EXPECT_EQ(error.Description, "");
    EXPECT_FALSE(doc.Parse(" \r\n", &error));
    EXPECT_EQ(error.Number, 0);

    EXPECT_FALSE(doc.Parse("{\n  \"a\": 1,\n  \"b\": x\n}", &error));
    EXPECT_NE(error.Number, 0);
    EXPECT_EQ(error.Line, 3);
    EXPECT_EQ(error.Column, 8);
    EXPECT_EQ(error.SourceText, "  \"b\": x");
    EXPECT_FALSE(error.Description.empty());
    EXPECT_EQ(doc.GetType(""), JsonTypeCode::Null);

    // Columns count characters, not the bytes of the two-byte ones.
    EXPECT_FALSE(doc.Parse(Gbk("[\"中文\", ?]"), &error));
    EXPECT_EQ(error.Line, 1);
    EXPECT_EQ(error.Column, 8);

    EXPECT_FALSE(doc.Parse("{}  x", &error));
    EXPECT_EQ(error.Line, 1);
    EXPECT_EQ(error.Column, 5);

    EXPECT_FALSE(doc.Parse("{\"a\":", &error));
    EXPECT_NE(error.Number, 0);
    EXPECT_EQ(error.Line, 1);

    EXPECT_TRUE(doc.Parse(R"({"ok":1})", &error));
    EXPECT_EQ(error.Number, 0);
    EXPECT_EQ(error.Line, 0);
    EXPECT_EQ(error.SourceText, "");
    EXPECT_EQ(doc.GetText("ok"), "1");
}

// The engine refuses an exponent past ten million, leading zeros aside; the document gives the
// same verdict on its first reading, with the engine's error placed at the number's last
// character, where a malformed number's syntax error lies.
TEST(JsonDocParseTest, ANumberTheEngineRefusesFailsTheParseWithTheEnginesError) {
    struct Refused {
        const char* json;
        int line;
        int column;
    };
    for (const Refused& refused : {Refused{R"({"x":1e99999999999,"y":"ok"})", 1, 18},
                                   Refused{"{\"a\": [1,\n -2.5E-10000001, 3]}", 2, 15},
                                   Refused{R"(["1e99999999",0e+10000001])", 1, 25},
                                   Refused{"[1.5e999999999999999999999999]", 1, 29}}) {
        JsonDoc doc;
        ScriptError error;
        EXPECT_FALSE(doc.Parse(refused.json, &error)) << refused.json;
        EXPECT_NE(error.Number, 0) << refused.json;
        EXPECT_EQ(error.Description, "exponent too large") << refused.json;
        EXPECT_EQ(error.Line, refused.line) << refused.json;
        EXPECT_EQ(error.Column, refused.column) << refused.json;
        EXPECT_EQ(doc.GetText("y"), "");
        EXPECT_EQ(doc.ToText(), "null");
        EXPECT_FALSE(JsonDoc().ParseUtf8(refused.json)) << refused.json;
        EXPECT_FALSE(JsonDoc().SetValue("v", refused.json, true)) << refused.json;
    }
    // At the limit, with leading zeros, and with mantissas of any length, the engine reads them.
    JsonDoc doc;
    ASSERT_TRUE(doc.Parse(R"({"x":1e10000000,"z":-1E-0000000010000000,"y":"ok"})"));
    EXPECT_EQ(doc.GetText("y"), "ok");
    EXPECT_EQ(doc.GetNumber("x"), HUGE_VAL);
    EXPECT_EQ(doc.ToText(), R"({"x":null,"z":0,"y":"ok"})");
    const Text longMantissa = "[1" + Text(400, '0') + ".5e-400,0." + Text(400, '0') + "1e401]";
    ASSERT_TRUE(doc.Parse(longMantissa));
    EXPECT_EQ(doc.ToText(), "[1,1]");
}

TEST_F(JsonDocTest, ParseReadsDataAndNeverRunsTheText) {
    const char* programs[] = {
        "(function(){ injected = 1; return {}; })()",
        "{\"a\": (injected = 1)}",
        "injected = 1",
    };
    for (const char* program : programs) {
        EXPECT_FALSE(doc.Parse(program)) << program;
        EXPECT_EQ(doc.GetEngine()->EvalText("typeof injected"), "undefined") << program;
    }
    EXPECT_FALSE(doc.Parse("null"));
    EXPECT_TRUE(doc.Parse(R"("just text")"));
    EXPECT_EQ(doc.GetText(""), "just text");
}

TEST_F(JsonDocTest, TextsCrossTheEngineInGbk) {
    Load(Gbk(R"({"title":"热门话题","emoji":"\ud83d\ude00 ok","raw":"中\u00e9"})"));
    EXPECT_EQ(doc.GetText("title"), Gbk("热门话题"));
    // A character beyond the GBK repertoire becomes one "?", not stray surrogate bytes.
    EXPECT_EQ(doc.GetText("emoji"), "? ok");
    EXPECT_EQ(doc.GetText("raw"), Gbk("中é"));
    EXPECT_EQ(doc.GetText(Gbk("['title']")), Gbk("热门话题"));
    EXPECT_TRUE(doc.SetValue(Gbk("['名字']"), Gbk("值")));
    EXPECT_EQ(doc.GetText(Gbk("['名字']")), Gbk("值"));
}

TEST_F(JsonDocTest, StoredTextKeepsEveryCharacterAndSerialisesBackslashesVerbatim) {
    const Text value = "back\\slash 'single' \"double\"\r\nend";
    ASSERT_TRUE(doc.SetValue("v", value));
    EXPECT_EQ(doc.GetText("v"), value);
    EXPECT_EQ(doc.ToText(), R"({"v":"back\slash 'single' \"double\"\r\nend"})");

    ASSERT_TRUE(doc.SetValue("v", "\\u4e2d"));
    EXPECT_EQ(doc.ToText(), R"({"v":"\u4e2d"})");

    // 襖 ends in the backslash's byte in GBK; it must not be escaped half-way.
    const Text twoByte = Gbk("襖\\襖");
    ASSERT_TRUE(doc.SetValue("w", twoByte));
    EXPECT_EQ(doc.GetText("w"), twoByte);
}

TEST_F(JsonDocTest, ABrokenGbkPairBeforeAQuoteOrBackslashStaysInsideTheText) {
    // \xA2 has no valid trail byte here: it reads as "?" and what follows is plain text.
    const struct {
        Text value;
        Text stored;
    } cases[] = {
        {"\xA2\\", "?\\"},
        {"\xA2'; da.ran = 1; '", "?'; da.ran = 1; '"},
        {"\xA2\\'; da.ran = 1; '", "?\\'; da.ran = 1; '"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(doc.SetValue("v", c.value)) << c.stored;
        EXPECT_EQ(doc.GetText("v"), c.stored);
        EXPECT_FALSE(doc.Exists("ran"));
    }
}

TEST_F(JsonDocTest, RandomTextsAreStoredAsTextAndNeverRunAsCode) {
    // Pieces that have broken the literal before: quotes, backslashes, line ends, lead bytes
    // with and without a valid trail byte, and code that would leave a mark if it ran.
    const std::vector<Text> pieces = {"'",
                                      "\\",
                                      "\"",
                                      "\r",
                                      "\n",
                                      "\xA2",
                                      "\xD2",
                                      "\xD2\x5C",
                                      "\xD6\xD0",
                                      "\x80",
                                      "\xFF",
                                      "a",
                                      ";",
                                      "'; da.ran = 1; '",
                                      "\\'; da.ran = 1; //"};
    std::mt19937 random(20200720);
    for (int round = 0; round < 300; ++round) {
        Text value;
        const int length = static_cast<int>(random() % 8);
        for (int i = 0; i < length; ++i) {
            value += pieces[random() % pieces.size()];
        }
        ASSERT_TRUE(doc.SetValue("v", value)) << ::testing::PrintToString(value);
        // What the engine keeps is the text as it reads in GBK: broken bytes become "?".
        EXPECT_EQ(doc.GetText("v"), Utf8ToGbk(GbkToUtf8(value))) << ::testing::PrintToString(value);
        ASSERT_FALSE(doc.Exists("ran")) << ::testing::PrintToString(value);
    }
}

// A text as a JSON string. `storedForm` renders it as a stored text comes out: the usual
// escapes, except that backslashes stand as they are. GBK pairs are copied whole.
Text JsonString(const Text& text, bool storedForm) {
    Text json = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (static_cast<unsigned char>(c) >= 0x81 && i + 1 < text.size()) {
            json += text.substr(i++, 2);
        } else if (c == '"' || (c == '\\' && !storedForm)) {
            json += Text("\\") + c;
        } else if (c == '\r' || c == '\n') {
            json += c == '\r' ? "\\r" : "\\n";
        } else {
            json += c;
        }
    }
    return json + "\"";
}

struct HostileText {
    const char* name;
    Text value;
    Text stored;  // what reads back: broken GBK pairs read as "?"
};

void PrintTo(const HostileText& text, std::ostream* os) {
    *os << text.name;
}

class HostileTextTest : public JsonDocTest, public ::testing::WithParamInterface<HostileText> {
  protected:
    // Nothing written ran: no mark in the data, no global of the document's own.
    void ExpectNothingRan() {
        EXPECT_FALSE(doc.Exists("ran"));
        EXPECT_EQ(doc.GetEngine()->EvalText("typeof ran"), "undefined");
    }
};

// Every way a text is written stores it as data: a write that built script source would run
// these, or fail on them.
TEST_P(HostileTextTest, RoundTripsThroughEveryWriteAndNeverRuns) {
    const HostileText& text = GetParam();
    Load(R"({"list":["first"],"o":{}})");
    ASSERT_TRUE(doc.SetValue("v", text.value));
    ASSERT_TRUE(doc.SetValue("o['k k'] ", text.value));  // a path the engine compiles
    ASSERT_TRUE(doc.AddItem(text.value, "list"));
    ASSERT_TRUE(doc.AddItem(text.value, "list", false, true));
    ASSERT_TRUE(doc.SetItem(1, "list", text.value));
    for (const char* path : {"v", "o['k k']", "list[0]", "list[1]", "list[2]"}) {
        EXPECT_EQ(doc.GetText(path), text.stored) << path;
        EXPECT_EQ(doc.GetItemText(0, "list"), text.stored);
        EXPECT_EQ(doc.GetJson(path), JsonString(text.stored, true)) << path;
    }
    EXPECT_EQ(doc.GetCount("list"), 3);
    // As JSON text, the same text is one string and nothing else.
    ASSERT_TRUE(doc.SetValue("j", JsonString(text.stored, false), true));
    EXPECT_EQ(doc.GetText("j"), text.stored);
    if (text.stored.find('\\') == Text::npos) {
        // A stored backslash renders unescaped, so only texts without one make sub-documents.
        EXPECT_EQ(doc.GetSubDocument("v").GetText(""), text.stored);
    }
    ExpectNothingRan();
}

INSTANTIATE_TEST_SUITE_P(
    Texts, HostileTextTest,
    ::testing::Values(
        HostileText{"SingleQuotes", "'+(ran=1)+'", "'+(ran=1)+'"},
        HostileText{"DoubleQuotes", "\"+(ran=1)+\"", "\"+(ran=1)+\""},
        HostileText{"StatementBreak", "'; da.ran = 1; '", "'; da.ran = 1; '"},
        HostileText{"EscapedQuoteAndComment", "\\'; da.ran = 1; //", "\\'; da.ran = 1; //"},
        HostileText{"Backslashes", "a\\\\b\\", "a\\\\b\\"},
        HostileText{"EscapeSequenceText", "\\u0041\\x41\\n", "\\u0041\\x41\\n"},
        HostileText{"CrLf", "line\r\nnext\rlast\n", "line\r\nnext\rlast\n"},
        HostileText{"ScriptTags", "</script><script>ran=1</script>",
                    "</script><script>ran=1</script>"},
        HostileText{"TemplateAndRegex", "`${ran=1}` /'/", "`${ran=1}` /'/"},
        // 0xB0 0x5C: a GBK character whose trail byte is the backslash's code.
        HostileText{"GbkTrailByteBackslash", "\xB0\x5C'", "\xB0\x5C'"},
        HostileText{"BrokenGbkPairBeforeQuote", "\xA2'+(ran=1)+'", "?'+(ran=1)+'"},
        HostileText{"BrokenGbkPairBeforeBackslash", "\xA2\\'+(ran=1)//", "?\\'+(ran=1)//"},
        HostileText{"LoneLeadByteAtEnd", "end\xD6", "end?"}),
    [](const ::testing::TestParamInfo<HostileText>& info) { return info.param.name; });

TEST_F(JsonDocTest, LineSeparatorsStayInsideStringsThroughEveryRoute) {
    // U+2028 ends a line in script source; as data it is one more character.
    Load(R"({"s":"a\u2028b\u2029c</script>"})");
    const Text rendered = doc.GetJson("s");
    EXPECT_EQ(rendered, R"("a\u2028b\u2029c</script>")");
    ASSERT_TRUE(doc.SetValue("copy", rendered, true));
    ASSERT_TRUE(doc.AddItem(rendered, "list", true));
    EXPECT_EQ(doc.GetJson("copy"), rendered);
    EXPECT_EQ(doc.GetItemText(0, "list", true), rendered);
    EXPECT_EQ(doc.GetSubDocument("s").ToText(), rendered);
    // Read as GBK text, the characters GBK lacks are "?".
    EXPECT_EQ(doc.GetText("s"), "a?b?c</script>");
}

TEST_F(JsonDocTest, JsonAndRawValuesAreReadAsDataOnly) {
    for (const char* program : {"(ran = 1)", "{\"a\": (ran = 1)}", "[ran = 1]", "'text'", "{a: 1}",
                                "function () {}", "1 + 2"}) {
        EXPECT_FALSE(doc.SetValue("v", program, true)) << program;
        EXPECT_FALSE(doc.AddItem(program, "list", true)) << program;
        EXPECT_FALSE(doc.SetItem(0, "list", program, true)) << program;
    }
    EXPECT_FALSE(doc.Exists("ran"));
    EXPECT_FALSE(doc.Exists("list"));  // a value that does not read changes nothing
    EXPECT_EQ(doc.GetEngine()->EvalText("typeof ran"), "undefined");
    // The caller's own expression is the one thing that is evaluated.
    EXPECT_TRUE(doc.SetExpression("sum", "1 + 2"));
    EXPECT_EQ(doc.GetText("sum"), "3");
}

// A path with a trailing space is no plain member path: the engine compiles it into an accessor.
// Both ways must store the same, and answer the same.
TEST(JsonDocWriteTest, CompiledPathsWriteAsPlainPathsDo) {
    const std::vector<std::function<bool(JsonDoc&, const Text&)>> writes = {
        [](JsonDoc& d, const Text& s) { return d.SetValue("s" + s, "text"); },
        [](JsonDoc& d, const Text& s) { return d.SetValue("o" + s, R"({"b":2,"c":[1]})", true); },
        [](JsonDoc& d, const Text& s) { return d.SetValue("o.c" + s, "[3]", true); },
        [](JsonDoc& d, const Text& s) { return d.SetValue("fresh" + s, "null", true); },
        [](JsonDoc& d, const Text& s) { return d.SetValue("missing.x" + s, "v"); },
        [](JsonDoc& d, const Text& s) { return d.AddItem("a", "list" + s); },
        [](JsonDoc& d, const Text& s) { return d.AddItem("{}", "list" + s, true, true); },
        [](JsonDoc& d, const Text& s) { return d.AddItem("x", "s" + s); },
        [](JsonDoc& d, const Text& s) { return d.SetItem(5, "list" + s, "far"); },
        [](JsonDoc& d, const Text& s) { return d.SetNumber("n" + s, -0.5); },
        [](JsonDoc& d, const Text& s) { return d.SetNumber("list[1].k" + s, 7); },
        [](JsonDoc& d, const Text& s) { return d.RemoveItem(0, "list" + s); },
        [](JsonDoc& d, const Text& s) { return d.Delete("o.b" + s); },
        [](JsonDoc& d, const Text& s) { return d.SetValue("da" + s, "[]", true); },
        [](JsonDoc& d, const Text& s) { return d.AddItem("1", "da" + s, true); },
    };
    JsonDoc plain;
    JsonDoc compiled;
    const Text start = R"({"o":{"a":1},"list":[0]})";
    ASSERT_TRUE(plain.Parse(start));
    ASSERT_TRUE(compiled.Parse(start));
    for (std::size_t i = 0; i < writes.size(); ++i) {
        EXPECT_EQ(writes[i](plain, ""), writes[i](compiled, " ")) << "write " << i;
        EXPECT_EQ(plain.ToText(), compiled.ToText()) << "write " << i;
    }
    EXPECT_EQ(plain.ToText(), "[1]");
    EXPECT_EQ(plain.GetEngine()->ValueStackTop(), 0);
    EXPECT_EQ(compiled.GetEngine()->ValueStackTop(), 0);
}

TEST(JsonDocParseTest, Utf8ParseReadsAsTheParseOfItsGbkConversion) {
    const std::vector<std::string> pieces = {"\xE7\x83\xAD\xE9\x97\xA8",  // 热门
                                             "\xF0\x9F\x98\xBA",          // 😺, beyond GBK
                                             "\xED\xA0\xBD\xED\xB8\x80",  // CESU-8 pair
                                             "\xC3\xA9",                  // é
                                             "\xE2\x80\xA8",              // U+2028
                                             "\xEF\xBC\x9A",              // ：
                                             "\xE4\xB8",                  // cut short
                                             "\xFF",
                                             "\\u4e2d",
                                             "\\\\",
                                             "\\\"",
                                             "a",
                                             " "};
    std::mt19937 random(65001);
    for (int round = 0; round < 200; ++round) {
        std::string key;
        std::string value;
        for (int i = static_cast<int>(random() % 4); i > 0; --i) {
            key += pieces[random() % pieces.size()];
        }
        for (int i = static_cast<int>(random() % 8); i > 0; --i) {
            value += pieces[random() % pieces.size()];
        }
        const std::string json = "{\"" + key + "\":[\"" + value + "\"],\"k\":\"" + value + "\"}";
        JsonDoc direct;
        JsonDoc converted;
        const bool parsed = direct.ParseUtf8(json);
        ASSERT_EQ(parsed, converted.Parse(Utf8TextToGbk(json))) << ::testing::PrintToString(json);
        EXPECT_EQ(direct.ToText(), converted.ToText()) << ::testing::PrintToString(json);
        EXPECT_EQ(direct.GetText("k"), converted.GetText("k")) << ::testing::PrintToString(json);
        if (round % 8 == 0) {  // names need the helper script, which takes a while to load
            std::vector<Text> directNames;
            std::vector<Text> convertedNames;
            direct.GetMemberNames(directNames, "");
            converted.GetMemberNames(convertedNames, "");
            EXPECT_EQ(directNames, convertedNames) << ::testing::PrintToString(json);
        }
    }
    JsonDoc cut;
    EXPECT_TRUE(cut.ParseUtf8(std::string("{\"a\":1}\0trailing", 16)));  // a text ends at NUL
    EXPECT_EQ(cut.ToText(), R"({"a":1})");
}

// Nesting far beyond what the engine parses, paths of that depth, and data of that depth, all
// fail as values or work: none may take the native stack down.
TEST(JsonDocDepthTest, NestingAHundredThousandDeepNeitherCrashesNorOverflows) {
    constexpr int kDepth = 100000;
    JsonDoc doc;
    ScriptError error;
    EXPECT_FALSE(doc.Parse(Text(kDepth, '[') + Text(kDepth, ']'), &error));
    EXPECT_NE(error.Number, 0);
    Text objects;
    Text path = "a";
    for (int i = 0; i < kDepth; ++i) {
        objects += R"({"a":)";
        path += ".a";
    }
    EXPECT_FALSE(doc.ParseUtf8(objects + "1" + Text(kDepth, '}')));
    ASSERT_TRUE(doc.Parse(R"({"a":{"a":1}})"));
    EXPECT_FALSE(doc.SetValue("deep", Text(kDepth, '[') + Text(kDepth, ']'), true));
    EXPECT_FALSE(doc.AddItem(objects, "list", true));
    EXPECT_EQ(doc.GetText(path), "");
    EXPECT_EQ(doc.GetText(path + " "), "");
    EXPECT_FALSE(doc.SetValue(path, "v"));
    EXPECT_FALSE(doc.SetValue(path + " ", "v"));

    // The caller's own expression can build such data; rendering and walking it stop safely.
    ASSERT_TRUE(doc.SetExpression(
        "deep",
        "(function () { var a = 1; for (var i = 0; i < 100000; i++) a = [a]; return a })()"));
    EXPECT_EQ(doc.GetCount("deep"), 1);
    EXPECT_EQ(doc.GetText("deep", true), "");
    EXPECT_EQ(doc.GetSubDocument("deep").ToText(), "");
    std::vector<Text> values;
    EXPECT_EQ(doc.GetAllValues(values, "deep", true), 0);
    EXPECT_TRUE(doc.SetValue("after", "still usable"));
    EXPECT_EQ(doc.GetText("after"), "still usable");
    EXPECT_EQ(doc.GetEngine()->ValueStackTop(), 0);
}

// Data written natively, deeper than a parse allows, moves into the document's own
// environment on its first snippet without a native walk of its depth.
TEST(JsonDocDepthTest, DeepDataWrittenNativelyMovesIntoTheDocumentsEnvironment) {
    constexpr int kDepth = 20000;
    JsonDoc doc;
    const Text chunk = Text(999, '[') + "1" + Text(999, ']');
    Text path = "deep";
    ASSERT_TRUE(doc.SetValue(path, chunk, true));
    for (int depth = 999; depth < kDepth; depth += 999) {
        for (int i = 0; i < 998; ++i) {
            path += "[0]";
        }
        ASSERT_TRUE(doc.SetItem(0, path, chunk, true)) << depth;
        path += "[0]";
    }
    EXPECT_EQ(doc.GetEngine()->EvalText("typeof da.deep"), "object");
    EXPECT_EQ(doc.GetType(path + " "), JsonTypeCode::Array);
    EXPECT_EQ(doc.GetCount(path), 1);
    EXPECT_EQ(doc.GetEngine()->EvalText(
                  "var d = da.deep, n = 0; while (typeof d == 'object') { d = d[0]; n++ } n"),
              std::to_string(kDepth / 999 * 999 + 999));
}

TEST_F(JsonDocTest, JsonValuesMergeIntoObjectsAndReplaceEverythingElse) {
    Load(R"({"o":{"a":"old","b":{"x":1},"keep":"yes","n":1,"z":null},"s":"str"})");
    ASSERT_TRUE(doc.SetValue("o", R"({"a":"new","b":{"y":2},"d":true,"n":2,"z":{"q":0}})", true));
    EXPECT_EQ(doc.GetJson("o"),
              R"({"a":"new","b":{"x":1,"y":2},"keep":"yes","n":2,"z":{"q":0},"d":true})");

    EXPECT_TRUE(doc.SetValue("s", "[1,2]", true));
    EXPECT_EQ(doc.GetJson("s"), "[1,2]");
    EXPECT_TRUE(doc.SetValue("fresh", R"({"k":"v"})", true));
    EXPECT_EQ(doc.GetJson("fresh"), R"({"k":"v"})");
    EXPECT_TRUE(doc.SetValue("o.b", "", true));  // an empty merge changes nothing
    EXPECT_EQ(doc.GetJson("o.b"), R"({"x":1,"y":2})");
}

// A key __proto__ in merged JSON is an own member, as JSON.parse makes it: no object of the
// document, nor its prototypes, takes anything from it.
TEST_F(JsonDocTest, MergedProtoKeysStayOwnMembers) {
    Load(R"({"a":{"k":1,"m":{}},"b":{},"c":{"__proto__":{"x":1}}})");
    ASSERT_TRUE(
        doc.SetValue("a", R"({"__proto__":{"polluted":1},"m":{"__proto__":{"deep":1}}})", true));
    ASSERT_TRUE(doc.SetValue("c", R"({"__proto__":{"y":2}})", true));
    EXPECT_EQ(doc.GetJson(""),
              R"({"a":{"k":1,"m":{"__proto__":{"deep":1}},"__proto__":{"polluted":1}},"b":{},)"
              R"("c":{"__proto__":{"x":1,"y":2}}})");
    for (const char* path : {"b.polluted", "a.polluted", "a.m.deep", "c.x", "polluted"}) {
        EXPECT_EQ(doc.GetType(path), JsonTypeCode::Null) << path;
    }
    EXPECT_EQ(doc.GetEngine()->EvalText(
                  "[typeof ({}).polluted, typeof [].polluted, typeof ({}).deep, typeof ({}).y,"
                  " Object.getPrototypeOf(da.a) === Object.prototype,"
                  " Object.getPrototypeOf(da.a.m) === Object.prototype,"
                  " da.a.hasOwnProperty('__proto__'), da.a.m.hasOwnProperty('__proto__')]"),
              "undefined,undefined,undefined,undefined,true,true,true,true");
}

TEST_F(JsonDocTest, ArrayOperations) {
    Load(R"({"s":"was a string","list":[]})");
    EXPECT_TRUE(doc.AddItem("one", "s"));
    EXPECT_EQ(doc.GetJson("s"), R"(["one"])");

    EXPECT_TRUE(doc.AddItem("b", "list"));
    EXPECT_TRUE(doc.AddItem("5", "list", true));
    EXPECT_TRUE(doc.AddItem("a", "list", false, true));
    EXPECT_TRUE(doc.AddItem(R"({"k":"v"})", "list", true));
    EXPECT_EQ(doc.GetJson("list"), R"(["a","b",5,{"k":"v"}])");
    EXPECT_EQ(doc.GetCount("list"), 4);

    EXPECT_EQ(doc.GetItemText(0, "list"), "a");
    EXPECT_EQ(doc.GetItemText(2, "list"), "");  // only a string element answers text
    EXPECT_EQ(doc.GetItemText(2, "list", true), "5");
    EXPECT_EQ(doc.GetItemText(9, "list"), "");
    EXPECT_EQ(doc.GetItemDocument(3, "list").ToText(), R"({"k":"v"})");

    EXPECT_TRUE(doc.SetItem(1, "list", "B"));
    EXPECT_TRUE(doc.SetItem(2, "list", "6", true));
    EXPECT_TRUE(doc.RemoveItem(0, "list"));
    EXPECT_EQ(doc.GetJson("list"), R"(["B",6,{"k":"v"}])");
    EXPECT_FALSE(doc.RemoveItem(0, "missing"));
}

TEST_F(JsonDocTest, SubDocumentsAreIndependentCopiesWhileCopiesShare) {
    Load(R"({"item":{"desc":"d","stats":[1,2]},"other":1})");
    JsonDoc sub = doc.GetSubDocument("item");
    EXPECT_EQ(sub.ToText(), doc.GetJson("item"));
    EXPECT_TRUE(sub.SetValue("desc", "changed"));
    EXPECT_EQ(doc.GetText("item.desc"), "d");
    EXPECT_EQ(doc.GetSubDocument("missing").ToText(), "");

    JsonDoc shared = doc.Copy();
    JsonDoc assigned;
    assigned = doc;
    EXPECT_TRUE(shared.SetValue("other", "2"));
    EXPECT_EQ(doc.GetText("other"), "2");
    EXPECT_EQ(assigned.GetText("other"), "2");
    EXPECT_EQ(shared.GetEngine(), doc.GetEngine());

    // A parse gives this document a new engine; earlier copies keep the old data.
    Load(R"({"other":3})");
    EXPECT_EQ(shared.GetText("other"), "2");
    EXPECT_EQ(doc.GetText("other"), "3");
    EXPECT_EQ(shared.GetEngine()->ValueStackTop(), 0);
    EXPECT_EQ(sub.GetEngine()->ValueStackTop(), 0);
}

TEST_F(JsonDocTest, MemberNamesAndAllValues) {
    Load(R"({"o":{"b":"x","a":2,"c":{"d":true,"e":[3,"y"]},"n":null}})");
    std::vector<Text> names{"stale"};
    EXPECT_EQ(doc.GetMemberNames(names, "o"), 4);
    EXPECT_EQ(names, (std::vector<Text>{"b", "a", "c", "n"}));
    EXPECT_EQ(doc.GetMemberNames(names, "missing"), 0);
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(doc.GetMemberNames(names, "o.c.e"), 0);

    std::vector<Text> values{"stale"};
    EXPECT_EQ(doc.GetAllValues(values, "o"), 2);
    EXPECT_EQ(values, (std::vector<Text>{"x", "2"}));
    EXPECT_EQ(doc.GetAllValues(values, "o", true), 5);
    EXPECT_EQ(values, (std::vector<Text>{"x", "2", "true", "3", "y"}));
    EXPECT_EQ(doc.GetAllValues(values, "missing", true), 0);
    EXPECT_TRUE(values.empty());

    // A value that holds the separator comes apart at it.
    ASSERT_TRUE(doc.SetValue("p", Gbk("左[2020年7月20日20时0分0秒]右")));
    EXPECT_EQ(doc.GetAllValues(values, "", false), 2);
    EXPECT_EQ(values, (std::vector<Text>{Gbk("左"), Gbk("右")}));
}

TEST_F(JsonDocTest, NumbersRoundTripAndLargeIdsReadAsScriptNumbers) {
    for (const double value : {0.1, -2.5, 1e21, 9007199254740993.0, 123456789.0, -0.0}) {
        ASSERT_TRUE(doc.SetNumber("n", value)) << value;
        EXPECT_EQ(doc.GetNumber("n"), value) << value;
    }
    ASSERT_TRUE(doc.SetNumber("n", std::nan("")));
    EXPECT_TRUE(std::isnan(doc.GetNumber("n")));

    Load(R"({"id":7123456789012345678,"s":"12","o":{},"t":true,)"
         R"("whole":[-0,-5,9007199254740991,9007199254740992,1e21,1.5e300,0.1]})");
    EXPECT_EQ(doc.GetText("id"), "7123456789012346000");
    // Numbers read as text are written as the engine writes them, whole ones or not.
    const char* texts[] = {"0",        "-5", "9007199254740991", "9007199254740992", "1e+21",
                           "1.5e+300", "0.1"};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(doc.GetText("whole[" + std::to_string(i) + "]"), texts[i]) << i;
        EXPECT_EQ(doc.GetText("whole[" + std::to_string(i) + "] "), texts[i]) << i;
    }
    EXPECT_EQ(doc.GetNumber("s"), 12);
    EXPECT_EQ(doc.GetNumber("o"), 0);
    EXPECT_EQ(doc.GetNumber("t"), 1);
    EXPECT_EQ(doc.GetNumber("missing"), 0);
}

TEST_F(JsonDocTest, SettersExistenceAndDeletion) {
    EXPECT_FALSE(doc.Exists("a"));
    EXPECT_TRUE(doc.SetExpression("a", "1 + 2"));
    EXPECT_EQ(doc.GetNumber("a"), 3);
    EXPECT_TRUE(doc.Exists("a"));
    EXPECT_TRUE(doc.Exists("da.a"));
    EXPECT_FALSE(doc.SetExpression("b", "no_such_name"));
    EXPECT_FALSE(doc.SetValue("missing.child", "v"));

    EXPECT_TRUE(doc.Delete("a"));
    EXPECT_FALSE(doc.Exists("a"));
    EXPECT_TRUE(doc.SetValue("c", "v"));
    EXPECT_TRUE(doc.Clear());
    EXPECT_EQ(doc.ToText(), "{}");

    // Script errors in the middle of a sequence do not spoil the engine.
    EXPECT_EQ(doc.GetText("x.y.z"), "");
    EXPECT_EQ(doc.GetText("'unterminated"), "");
    EXPECT_TRUE(doc.SetValue("after", "fine"));
    EXPECT_EQ(doc.GetText("after"), "fine");
}

TEST_F(JsonDocTest, EveryOperationLeavesTheValueStackEmptyOnSuccessAndOnError) {
    std::vector<Text> list;
    ScriptError error;
    const std::vector<std::function<void()>> operations = {
        [&] { doc.Parse(R"({"a":[1,{"b":"c"}],"o":{"k":"v"}})", &error); },
        [&] { doc.GetText("a[1].b"); },
        [&] { doc.GetText("a[1].b.c.d"); },
        [&] { doc.GetText("a[", true); },
        [&] { doc.GetCount("a"); },
        [&] { doc.GetCount("x.y"); },
        [&] { doc.GetType("a"); },
        [&] { doc.GetType("a)"); },
        [&] { doc.GetMemberNames(list, "o"); },
        [&] { doc.GetAllValues(list, "", true); },
        [&] { doc.GetSubDocument("o").ToText(); },
        [&] { doc.GetItemDocument(1, "a"); },
        [&] { doc.GetItemText(0, "x.y"); },
        [&] { doc.SetValue("o", R"({"k":"w"})", true); },
        [&] { doc.SetValue("o", "{bad json", true); },
        [&] { doc.SetValue("x.y", "v"); },
        [&] { doc.SetExpression("e", "1 +"); },
        [&] { doc.AddItem("v", "a"); },
        [&] { doc.SetItem(0, "a", "w"); },
        [&] { doc.RemoveItem(0, "o"); },
        [&] { doc.Delete("a"); },
        [&] { doc.SetNumber("n", 2.5); },
        [&] { doc.GetNumber("o"); },
        [&] { doc.Exists("da.none"); },
        [&] { doc.ToText(); },
        [&] { doc.Clear(); },
        [&] { doc.Parse("{broken", &error); },
        [&] { doc.GetText("a"); },
        [&] { doc.ToText(); },
    };
    for (std::size_t i = 0; i < operations.size(); ++i) {
        operations[i]();
        EXPECT_EQ(doc.GetEngine()->ValueStackTop(), 0) << "operation " << i;
    }
}

TEST_F(JsonDocTest, InitStartsAnEmptyEngineAndLeavesCopiesAlone) {
    Load(R"({"k":"v"})");
    JsonDoc copy = doc;
    doc.Init();
    EXPECT_EQ(doc.ToText(), "{}");
    EXPECT_EQ(copy.GetText("k"), "v");
}

}  // namespace
}  // namespace trelvano
