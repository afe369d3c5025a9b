// Tests of the JSON document: paths, types, renderings, escaping, merges, parse errors, copies.
#include "script/json_doc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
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
    EXPECT_FALSE(doc.Parse("", false, &error));
    EXPECT_EQ(error.Number, 0);
    EXPECT_EQ(error.Description, "");
    EXPECT_FALSE(doc.Parse(" \r\n", false, &error));
    EXPECT_EQ(error.Number, 0);

    EXPECT_FALSE(doc.Parse("{\n  \"a\": 1,\n  \"b\": x\n}", false, &error));
    EXPECT_NE(error.Number, 0);
    EXPECT_EQ(error.Line, 3);
    EXPECT_EQ(error.Column, 8);
    EXPECT_EQ(error.SourceText, "  \"b\": x");
    EXPECT_FALSE(error.Description.empty());
    EXPECT_EQ(doc.GetType(""), JsonTypeCode::Null);

    // Columns count characters, not the bytes of the two-byte ones.
    EXPECT_FALSE(doc.Parse(Gbk("[\"中文\", ?]"), true, &error));
    EXPECT_EQ(error.Line, 1);
    EXPECT_EQ(error.Column, 8);

    EXPECT_FALSE(doc.Parse("{}  x", false, &error));
    EXPECT_EQ(error.Line, 1);
    EXPECT_EQ(error.Column, 5);

    EXPECT_FALSE(doc.Parse("{\"a\":", false, &error));
    EXPECT_NE(error.Number, 0);
    EXPECT_EQ(error.Line, 1);

    EXPECT_TRUE(doc.Parse(R"({"ok":1})", false, &error));
    EXPECT_EQ(error.Number, 0);
    EXPECT_EQ(error.Line, 0);
    EXPECT_EQ(error.SourceText, "");
    EXPECT_EQ(doc.GetText("ok"), "1");
}

TEST_F(JsonDocTest, ParseReadsDataAndNeverRunsTheText) {
    const char* programs[] = {
        "(function(){ injected = 1; return {}; })()",
        "{\"a\": (injected = 1)}",
        "injected = 1",
    };
    for (const char* program : programs) {
        EXPECT_FALSE(doc.Parse(program)) << program;
        EXPECT_FALSE(doc.Parse(program, true)) << program;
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

    Load(R"({"id":7123456789012345678,"s":"12","o":{},"t":true})");
    EXPECT_EQ(doc.GetText("id"), "7123456789012346000");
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
        [&] { doc.Parse(R"({"a":[1,{"b":"c"}],"o":{"k":"v"}})", false, &error); },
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
        [&] { doc.Parse("{broken", false, &error); },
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
