// Tests of the plain-path splitter and of native reads answering as the evaluated snippets do.
#include "script/member_path.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "script/json_doc.h"
#include "script/script_engine.h"
#include "text/charset.h"

namespace trelvano {
namespace {

// Checks that a member path is either split into plain steps or refused, and that reading it
// natively answers just as evaluating it as script does. The comparing tests read each path twice,
// the second time with a space appended: the meaning is the same, but the path is no longer plain,
// so the two readings take different routes. One fixture reads a document that has been written
// to, the other freshly parsed documents that still answer from their tree. The random tests add
// mixed paths and reads between writes.
struct SplitCase {
    const char* path;
    bool plain;
    std::vector<std::string_view> steps;
};

class SplitMemberPathTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitMemberPathTest, AcceptsOnlyPlainMemberSteps) {
    const auto steps = SplitMemberPath(GetParam().path);
    // Acceptance is asserted before the steps, so a wrongly accepted or refused path stops here. A
    // refused case carries an empty step list that is never compared.
    ASSERT_EQ(steps.has_value(), GetParam().plain) << GetParam().path;
    if (steps) {
        EXPECT_EQ(*steps, GetParam().steps);
    }
}

// An accepted step is the bare name without brackets or quotes: da["a b"]['c.d'] gives da, a b and
// c.d, the quoted dot splitting nothing. An index is kept as text and must be plain decimal, so 13
// passes while 07, -1 and the sixteen-digit 1234567890123456 are refused. Escaped quotes, calls,
// variable subscripts and a leading this are not plain either.
INSTANTIATE_TEST_SUITE_P(
    Forms, SplitMemberPathTest,
    ::testing::Values(
        SplitCase{"da", true, {"da"}},
        SplitCase{"da.item_list[0].desc", true, {"da", "item_list", "0", "desc"}},
        SplitCase{"da['billboard_data'][13].title", true, {"da", "billboard_data", "13", "title"}},
        SplitCase{R"(da["a b"]['c.d'])", true, {"da", "a b", "c.d"}},
        SplitCase{"da['\xE5\x90\x8D']", true, {"da", "\xE5\x90\x8D"}},
        SplitCase{"$x._y", true, {"$x", "_y"}}, SplitCase{"", false, {}},
        SplitCase{"da.", false, {}}, SplitCase{"da .a", false, {}}, SplitCase{"da[", false, {}},
        SplitCase{"da[07]", false, {}}, SplitCase{"da[-1]", false, {}},
        SplitCase{"da[1234567890123456]", false, {}}, SplitCase{"da['a\\'b']", false, {}},
        SplitCase{"da['a'", false, {}}, SplitCase{"da['a')", false, {}},
        SplitCase{"da.f()", false, {}}, SplitCase{"da[i]", false, {}},
        SplitCase{"this.da", false, {}}, SplitCase{"1da", false, {}}));

// A trailing space keeps the path out of the native reader and sends it through the snippet.
class NativeReadTest : public ::testing::TestWithParam<const char*> {
  protected:
    // A fatal failure here keeps the test body from running, so no path is compared on a
    // half-built document.
    void SetUp() override {
        ASSERT_TRUE(doc.Parse(
            Utf8ToGbk(R"({"s":"text","n":-1.25e-7,"t":true,"o":{"k":"v","n":null,"toString":"x"},)"
                      R"("a":[1,"x",[2,3],{"q":1}],"e":"","z":null,"u":"\u2400","cjk":"中文",)"
                      R"("nested":{"deep":{"list":[{"v":"found"}]}}})")));
        // This write moves the parsed tree into the engine, so the paths below are read from
        // values the engine holds. Without it the fixture would cover the same ground as
        // TreeReadTest. The literal holds a single backslash and is stored as text, not as JSON.
        ASSERT_TRUE(doc.SetValue("stored", "back\\slash"));
    }

    // Runs after every path. A read that left a value on the engine's stack could still answer
    // correctly, so the balance is checked separately.
    void TearDown() override { EXPECT_EQ(doc.GetEngine()->ValueStackTop(), 0); }

    JsonDoc doc;
};

TEST_P(NativeReadTest, AnswersAsTheEvaluatedSnippet) {
    const Text path = Utf8ToGbk(GetParam());
    const Text evaluated = path + " ";
    EXPECT_EQ(doc.GetText(path), doc.GetText(evaluated));
    EXPECT_EQ(doc.GetText(path, true), doc.GetText(evaluated, true));
    EXPECT_EQ(doc.GetCount(path), doc.GetCount(evaluated));
    EXPECT_EQ(doc.Exists(path), doc.Exists(evaluated));
    EXPECT_EQ(doc.GetSubDocument(path).ToText(), doc.GetSubDocument(evaluated).ToText());
}

// z.x and missing.deeper step into null and undefined, where plain JavaScript throws, so the
// native read has to match the answer of a failed evaluation. a[3] is an object inside the array,
// while a[9] lies past its end.
INSTANTIATE_TEST_SUITE_P(Paths, NativeReadTest,
                         ::testing::Values("da", "s", "n", "t", "o", "o.k", "o.n",
                                           "['o']['toString']", "a", "a[2]", "a[3]", "a[9]",
                                           "a.length", "s.length", "e", "z", "z.x", "u", "stored",
                                           "cjk", "['cjk']", "missing", "missing.deeper",
                                           "nested.deep.list[0].v", "da.nested['deep'].list",
                                           "da.missing", "data.x", "toString", "['中文']"));

// Every way a path is read, answered by a freshly parsed document from its own tree and by the
// engine evaluating the path, in one line for each.
std::string Readings(const std::function<JsonDoc()>& fresh, const Text& path) {
    std::string line;
    // Every reading gets a new document, because one that moved the tree into the engine would
    // leave the readings after it testing the engine instead of the tree. The separator keeps
    // empty answers in their place, so two lines are equal only when each reading agrees.
    const auto each = [&](const std::function<std::string(JsonDoc&)>& read) {
        JsonDoc doc = fresh();
        line += read(doc) + " | ";
    };
    each([&](JsonDoc& d) { return d.GetText(path); });
    each([&](JsonDoc& d) { return d.GetText(path, true); });
    each([&](JsonDoc& d) { return std::to_string(d.GetCount(path)); });
    each([&](JsonDoc& d) { return std::to_string(d.Exists(path)); });
    each([&](JsonDoc& d) { return std::to_string(static_cast<int>(d.GetType(path))); });
    each([&](JsonDoc& d) { return std::to_string(d.GetNumber(path)); });
    each([&](JsonDoc& d) { return d.GetItemText(0, path); });
    each([&](JsonDoc& d) { return d.GetItemText(1, path, true); });
    each([&](JsonDoc& d) { return d.GetSubDocument(path).ToText(); });
    return line;
}

class TreeReadTest : public ::testing::TestWithParam<const char*> {
  protected:
    static JsonDoc Fresh() {
        JsonDoc doc;
        doc.Parse(Utf8ToGbk(
            R"({"s":"text","n":-1.25e-7,"i":-42,"t":true,"f":false,"o":{"k":"v","n":null,)"
            R"("toString":"x","replace":"r"},"a":[1,"x",[2,3],{"q":1},"\"q\\\\"],"e":"",)"
            R"("z":null,"u":"\u2400","cjk":"中文","ls":"\u2028","nested":{"deep":{"list":)"
            R"([{"v":"found"}]}},"dup":1,"dup":[true],"0":"zero","length":5,)"
            R"("k\u0065y":"escaped key","d\u0075p2":1,"dup2":"\u4e2d"})"));
        return doc;
    }
};

TEST_P(TreeReadTest, AnswersAsTheEngineEvaluatingThePath) {
    const Text path = Utf8ToGbk(GetParam());
    // Without this the comparison below could pass while both sides read from the engine.
    ASSERT_TRUE(Fresh().GetEngine()->ReadsWithoutEngine());
    EXPECT_EQ(Readings(&TreeReadTest::Fresh, path), Readings(&TreeReadTest::Fresh, path + " "));
}

// o.toString and o.replace are own members that hide or resemble built-in names, while
// constructor, hasOwnProperty and a.push are not in the JSON and come from the prototypes. A tree
// holds only what was parsed, so such names show whether it still answers as the engine would.
INSTANTIATE_TEST_SUITE_P(
    Paths, TreeReadTest,
    ::testing::Values("da", "s", "n", "i", "t", "f", "o", "o.k", "o.n", "o.toString", "o.replace",
                      "['o']['constructor']", "o.hasOwnProperty", "o.missing", "a", "a[0]", "a[1]",
                      "a[2]", "a[3]", "a[4]", "a[9]", "a.length", "a.push", "a.x", "a[2][1]",
                      "a[3].q", "s.length", "e", "z", "z.x", "u", "cjk", "['cjk']", "ls", "missing",
                      "missing.deeper", "nested.deep.list[0].v", "da.nested['deep'].list",
                      "da.missing", "data.x", "toString", "['中文']", "dup", "['0']", "length",
                      "a.length.x", "t.x", "i.toString", "key", "dup2"));

TEST(NativeReadRandomTest, RandomPathsAnswerAsTheEvaluatedSnippet) {
    // Reads change no values, so one document can serve both routes here. Its keys are reused at
    // several depths and include 0 and length, so a random step often leads somewhere.
    JsonDoc doc;
    ASSERT_TRUE(doc.Parse(Utf8ToGbk(R"({"a":[{"b":[1,"x",null]},"s",true],"b":{"a":{"b":"deep"},)"
                                    R"("中":"值","0":false},"length":3})")));
    const char* steps[] = {".a",      ".b",      "[0]",    "[1]",   "[2]",       "['a']",
                           "[\"b\"]", ".length", "['中']", "['0']", ".toString", "[\"length\"]"};
    // The fixed seed makes every run try the same paths, so a failure can be repeated.
    std::mt19937 random(11);
    for (int round = 0; round < 300; ++round) {
        Text path = random() % 2 == 0 ? "da" : "";
        const int length = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < length; ++i) {
            path += Utf8ToGbk(steps[random() % std::size(steps)]);
        }
        // A path without the da root may begin with a dotted step, which is not valid script:
        // .a[0] becomes a[0]. At least one step is always added, so front() has a character to
        // look at.
        if (path.front() == '.') {
            path.erase(0, 1);
        }
        const Text evaluated = path + " ";
        EXPECT_EQ(doc.GetText(path), doc.GetText(evaluated)) << path;
        EXPECT_EQ(doc.GetText(path, true), doc.GetText(evaluated, true)) << path;
        EXPECT_EQ(doc.GetCount(path), doc.GetCount(evaluated)) << path;
        EXPECT_EQ(doc.Exists(path), doc.Exists(evaluated)) << path;
    }
    EXPECT_EQ(doc.GetEngine()->ValueStackTop(), 0);
}

// Reads along shared paths, between writes that change what those paths lead to, must answer as
// the evaluated snippet does in a twin document that receives the same writes.
TEST(NativeReadRandomTest, ReadsBetweenWritesAnswerAsTheEvaluatedSnippet) {
    const Text json = Utf8ToGbk(R"({"a":[{"b":[1,"x",null]},{"b":"s"}],"o":{"p":{"q":"deep"}}})");
    // Two documents are needed because the evaluated one must never read natively. Whatever the
    // native one might keep from an earlier read of a path then cannot reach the answers it is
    // checked against.
    JsonDoc native;
    JsonDoc evaluated;
    ASSERT_TRUE(native.Parse(json));
    ASSERT_TRUE(evaluated.Parse(json));
    const char* paths[] = {"a[0].b[1]", "a[0].b", "a[1].b",   "a[0]",         "o.p.q",     "o.p",
                           "o",         "a[2].b", "a.length", "o.p.q.length", "a[0].b[2]", "a[1]"};
    // The writes replace, shift or remove values along the paths above. Removing item 0 of a makes
    // the old a[1] the new a[0], and setting o to text leaves o.p.q leading through a string.
    // Parse brings the first content back after Clear or a removal, so later rounds have something
    // to read again.
    const std::vector<std::function<void(JsonDoc&)>> writes = {
        [](JsonDoc& d) { d.SetValue("a[0].b", R"(["y",2])", true); },
        [](JsonDoc& d) { d.SetValue("o.p", R"({"q":"new"})", true); },
        [](JsonDoc& d) { d.SetValue("o", "text"); },
        [](JsonDoc& d) { d.SetValue("o", R"({"p":{"q":1}})", true); },
        [](JsonDoc& d) { d.AddItem(R"({"b":"added"})", "a", true, true); },
        [](JsonDoc& d) { d.RemoveItem(0, "a"); },
        [](JsonDoc& d) { d.Delete("o.p"); },
        [](JsonDoc& d) { d.SetItem(1, "a", R"({"b":[9]})", true); },
        [](JsonDoc& d) { d.Clear(); },
        [&json](JsonDoc& d) { d.Parse(json); },
    };
    std::mt19937 random(2400);
    for (int round = 0; round < 400; ++round) {
        // About one round in four writes and the others read, so a path is often read both before
        // and after its value changes. Both twins must receive the write before the next read, or
        // their contents would differ.
        if (random() % 4 == 0) {
            const auto& write = writes[random() % writes.size()];
            write(native);
            write(evaluated);
            continue;
        }
        const Text path = paths[random() % std::size(paths)];
        EXPECT_EQ(native.GetText(path), evaluated.GetText(path + " ")) << path;
        EXPECT_EQ(native.GetCount(path), evaluated.GetCount(path + " ")) << path;
    }
    EXPECT_EQ(native.GetEngine()->ValueStackTop(), 0);
}

}  // namespace
}  // namespace trelvano
