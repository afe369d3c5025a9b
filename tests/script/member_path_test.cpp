// Tests of the plain-path splitter and of native reads answering as the evaluated snippets do.
#include "script/member_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/json_doc.h"
#include "script/script_engine.h"
#include "text/charset.h"

namespace trelvano {
namespace {

struct SplitCase {
    const char* path;
    bool plain;
    std::vector<std::string_view> steps;
};

class SplitMemberPathTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitMemberPathTest, AcceptsOnlyPlainMemberSteps) {
    const auto steps = SplitMemberPath(GetParam().path);
    ASSERT_EQ(steps.has_value(), GetParam().plain) << GetParam().path;
    if (steps) {
        EXPECT_EQ(*steps, GetParam().steps);
    }
}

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
    void SetUp() override {
        ASSERT_TRUE(doc.Parse(
            Utf8ToGbk(R"({"s":"text","n":-1.25e-7,"t":true,"o":{"k":"v","n":null,"toString":"x"},)"
                      R"("a":[1,"x",[2,3],{"q":1}],"e":"","z":null,"u":"\u2400","cjk":"中文",)"
                      R"("nested":{"deep":{"list":[{"v":"found"}]}}})")));
        ASSERT_TRUE(doc.SetValue("stored", "back\\slash"));
    }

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

INSTANTIATE_TEST_SUITE_P(Paths, NativeReadTest,
                         ::testing::Values("da", "s", "n", "t", "o", "o.k", "o.n",
                                           "['o']['toString']", "a", "a[2]", "a[3]", "a[9]",
                                           "a.length", "s.length", "e", "z", "z.x", "u", "stored",
                                           "cjk", "['cjk']", "missing", "missing.deeper",
                                           "nested.deep.list[0].v", "da.nested['deep'].list",
                                           "da.missing", "data.x", "toString", "['中文']"));

}  // namespace
}  // namespace trelvano
