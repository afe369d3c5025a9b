// Documents share their thread's heap but nothing else: values, globals and built-ins stay
// apart, on one thread and across threads, and copies keep sharing one document.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "script/json_doc.h"
#include "script/script_engine.h"

namespace trelvano {
namespace {

TEST(DocumentIsolationTest, NoDocumentSeesAnotherDocumentsValuesOrGlobals) {
    JsonDoc first;
    ASSERT_TRUE(first.Parse(R"({"secret":"first","list":[1]})"));
    JsonDoc second;
    ASSERT_TRUE(second.Parse(R"({"other":"second"})"));

    ASSERT_TRUE(first.SetExpression("mark", "(leaked = 'first global', 1)"));
    EXPECT_EQ(first.GetEngine()->EvalText("leaked"), "first global");
    EXPECT_EQ(second.GetEngine()->EvalText("typeof leaked"), "undefined");
    EXPECT_EQ(second.GetText("secret"), "");
    EXPECT_EQ(second.GetEngine()->EvalText("typeof da.secret"), "undefined");
    EXPECT_EQ(first.GetText("other"), "");
    EXPECT_EQ(second.ToText(), R"({"other":"second"})");
}

// A snippet that changes the built-ins it reaches through its own data changes them for its
// own document only: the data of documents without snippets of their own shares prototypes,
// and no snippet can reach those.
TEST(DocumentIsolationTest, BuiltInsChangedThroughOnesOwnDataStayWithThatDocument) {
    JsonDoc changer;
    ASSERT_TRUE(changer.Parse(R"({"o":{},"list":[]})"));
    JsonDoc reader;
    ASSERT_TRUE(reader.Parse(R"({"o":{},"list":[]})"));
    JsonDoc laterReader;

    ASSERT_TRUE(changer.SetExpression(
        "done",
        "(Object.getPrototypeOf(da.o).polluted = 'yes',"
        " Object.getPrototypeOf(da.list).push = function () { return 'hijacked' },"
        " Object.getPrototypeOf(Object.getPrototypeOf(da.list)).constructor.constructor("
        "   'return this')().sneaked = 'yes', 1)"));
    EXPECT_EQ(changer.GetText("o.polluted"), "yes");

    ASSERT_TRUE(laterReader.Parse(R"({"o":{},"list":[]})"));
    for (JsonDoc* doc : {&reader, &laterReader}) {
        EXPECT_EQ(doc->GetText("o.polluted"), "");
        EXPECT_EQ(doc->GetText("polluted"), "");
        EXPECT_TRUE(doc->AddItem("x", "list"));
        EXPECT_EQ(doc->GetJson("list"), R"(["x"])");
        EXPECT_EQ(doc->GetEngine()->EvalText("typeof sneaked + typeof ({}).polluted"),
                  "undefinedundefined");
    }
}

TEST(DocumentIsolationTest, CopiesShareTheirDocumentUntilTheLastGoes) {
    std::vector<JsonDoc> copies;
    {
        JsonDoc original;
        ASSERT_TRUE(original.Parse(R"({"n":1})"));
        ASSERT_TRUE(original.SetExpression("g", "(shared_global = 'kept', 2)"));
        copies.assign(3, original);
    }
    ASSERT_TRUE(copies[0].SetValue("n", "changed"));
    for (JsonDoc& copy : copies) {
        EXPECT_EQ(copy.GetText("n"), "changed");
        EXPECT_EQ(copy.GetEngine()->EvalText("shared_global"), "kept");
    }
    // The data lives as long as a copy does, and a new document starts empty beside it.
    copies.erase(copies.begin(), copies.begin() + 2);
    EXPECT_EQ(copies[0].ToText(), R"({"n":"changed","g":2})");
    JsonDoc fresh;
    EXPECT_EQ(fresh.ToText(), "{}");
    EXPECT_EQ(fresh.GetEngine()->EvalText("typeof shared_global"), "undefined");
}

// One round of a thread's work: documents with and without snippets, each checked to hold
// only its own values. Answers the number of mismatches.
int WorkWithOwnDocuments(const std::string& name, int rounds) {
    int mismatches = 0;
    for (int round = 0; round < rounds; ++round) {
        const std::string value = name + std::to_string(round);
        JsonDoc plain;
        plain.Parse(R"({"owner":")" + value + R"(","list":[1,2,3]})");
        JsonDoc scripted;
        scripted.Parse(R"({"owner":")" + value + R"("})");
        scripted.SetExpression("seen",
                               "(owner_global = da.owner) && typeof other_global == 'undefined'");
        mismatches += plain.GetText("owner") != value;
        mismatches += plain.GetCount("list") != 3;
        mismatches += scripted.GetText("seen") != "true";
        mismatches += scripted.GetEngine()->EvalText("owner_global") != value;
        scripted.GetEngine()->Run("var other_global = 1");
    }
    return mismatches;
}

TEST(DocumentIsolationTest, DocumentsOnTwoThreadsAtOnceStayApart) {
    constexpr int kRounds = 60;
    std::atomic<int> backgroundMismatches{-1};
    std::thread background(
        [&] { backgroundMismatches = WorkWithOwnDocuments("background", kRounds); });
    const int foregroundMismatches = WorkWithOwnDocuments("window", kRounds);
    background.join();
    EXPECT_EQ(foregroundMismatches, 0);
    EXPECT_EQ(backgroundMismatches.load(), 0);
}

TEST(DocumentIsolationTest, ADocumentAnswersOnlyOnItsOwnThread) {
    JsonDoc doc;
    ASSERT_TRUE(doc.Parse(R"({"k":"v"})"));
    Text readElsewhere = "unset";
    bool writtenElsewhere = true;
    std::thread other([&] {
        readElsewhere = doc.GetText("k");
        writtenElsewhere = doc.SetValue("k", "w");
    });
    other.join();
    EXPECT_EQ(readElsewhere, "");
    EXPECT_FALSE(writtenElsewhere);
    EXPECT_EQ(doc.GetText("k"), "v");
}

TEST(DocumentIsolationTest, ADocumentMadeOnAThreadThatEndedStaysReadable) {
    JsonDoc made;
    std::thread maker([&] {
        JsonDoc doc;
        doc.Parse(R"({"k":"v"})");
        made = doc;  // the heap lives on with the document; the thread does not use it again
    });
    maker.join();
    // Read here it answers empty, as any document from another thread does, and releasing it
    // here frees the heap it kept.
    EXPECT_EQ(made.GetText("k"), "");
    made = JsonDoc();
    EXPECT_EQ(made.ToText(), "{}");
}

}  // namespace
}  // namespace trelvano
