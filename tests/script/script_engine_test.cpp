// Tests of the engine owner: answer conversions, error recovery and moves (leaks show under ASan).
#include "script/script_engine.h"

#include <gtest/gtest.h>

#include <utility>

namespace trelvano {
namespace {

// Evaluates short scripts in an engine and checks how results become text, booleans and numbers,
// what failed scripts answer, and that moving an engine carries its globals along. The failing
// runs come early, so the later answers also show that x survived them.
TEST(ScriptEngineTest, AnswersConvertAsDocumentedAndErrorsGiveEmptyAnswers) {
    ScriptEngine engine;
    EXPECT_TRUE(engine.Usable());
    EXPECT_TRUE(engine.Run("var x = 1"));
    EXPECT_FALSE(engine.Run("throw new Error('boom')"));
    EXPECT_FALSE(engine.Run("var"));

    EXPECT_EQ(engine.EvalText("'a' + x"), "a1");
    EXPECT_EQ(engine.EvalText("[1, [2, 3]]"), "1,2,3");
    EXPECT_EQ(engine.EvalText("null"), "");
    EXPECT_EQ(engine.EvalText("undefined"), "");
    EXPECT_EQ(engine.EvalText("missing_name"), "");

    EXPECT_TRUE(engine.EvalBool("x == 1"));
    EXPECT_FALSE(engine.EvalBool("x == 2"));
    EXPECT_TRUE(engine.EvalBool("x = 0"));  // a completed assignment of a non-boolean
    EXPECT_FALSE(engine.EvalBool("missing_name.y = 1"));

    EXPECT_EQ(engine.EvalNumber("6 * 7"), 42);
    EXPECT_EQ(engine.EvalNumber("'12.5'"), 12.5);
    // Text that is no number, an object, null and a failed evaluation all give 0, so a caller
    // cannot tell them from a real zero.
    EXPECT_EQ(engine.EvalNumber("'twelve'"), 0);
    EXPECT_EQ(engine.EvalNumber("({})"), 0);
    EXPECT_EQ(engine.EvalNumber("null"), 0);
    EXPECT_EQ(engine.EvalNumber("true"), 1);
    EXPECT_EQ(engine.EvalNumber("missing_name"), 0);
    EXPECT_EQ(engine.ValueStackTop(), 0);
}

TEST(ScriptEngineTest, MovesHandOverTheHeapAndReleaseTheOneReplaced) {
    ScriptEngine first;
    ASSERT_TRUE(first.Run("var mark = 'first'"));
    ScriptEngine second;
    ASSERT_TRUE(second.Run("var mark = 'second'"));

    second = std::move(first);
    EXPECT_EQ(second.EvalText("mark"), "first");
    // The engines moved from are still destroyed when the test ends, so they must not release the
    // heap that third now holds.
    ScriptEngine third(std::move(second));
    EXPECT_EQ(third.EvalText("mark"), "first");
}

}  // namespace
}  // namespace trelvano
