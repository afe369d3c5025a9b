// Texts of keys chosen to collide: the native tree's work stays linear in the keys, and the
// engine, whose string hash chosen keys defeat under any seed, never receives such strings.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "script/engine_string_load.h"
#include "script/json_doc.h"
#include "script/json_tree.h"
#include "script/keyed_hash.h"
#include "script/script_engine.h"
#include "tests/script/chosen_keys.h"

namespace trelvano {
namespace {

using test::KeysAlikeToEngine;
using test::KeysCollidingUnderStdHash;
using test::ObjectOfKeys;
using test::OrdinaryKeys;

TEST(KeyedHashTest, AnswersThePublishedVectorsAndKeepsItsKeyForTheProcess) {
    const HashKey key = {0x0706050403020100u, 0x0F0E0D0C0B0A0908u};
    std::string message;
    for (char c = 0; c < 15; ++c) {
        message += c;
    }
    EXPECT_EQ(SipHash24("", key), 0x726FDB47DD0E0E31u);
    EXPECT_EQ(SipHash24(message.substr(0, 1), key), 0x74F839C593DC67FDu);
    EXPECT_EQ(SipHash24(message, key), 0xA129CA6149BE45E5u);
    EXPECT_EQ(KeyedHash("trelvano"), KeyedHash("trelvano"));
    EXPECT_NE(KeyedHash("trelvano"), SipHash24("trelvano", HashKey{}));  // a key was drawn
}

// The fixture is what it claims: every key falls into the first 64 slots of a table of up to
// 2^14 slots under the library hash, and the index still visits few slots for them.
TEST(HashFloodTest, TheTreeVisitsAFewSlotsAKeyForKeysChosenAgainstTheLibraryHash) {
    const auto chosen = KeysCollidingUnderStdHash(8000, 14, 64);
    ASSERT_EQ(chosen.size(), 8000u);
    for (const std::string& key : chosen) {
        ASSERT_LT(std::hash<std::string_view>{}(key)&0x3FFF, 64u) << key;
    }
    for (const auto& keys : {chosen, OrdinaryKeys(8000)}) {
        std::string json = ObjectOfKeys(keys);
        json.back() = ',';
        json += "\"" + keys.front() + "\":\"last\"}";  // a key met again takes the last value
        std::string text = json;
        const auto tree = JsonTree::Read(text);
        ASSERT_TRUE(tree);
        // Linear probing at most half full visits about two slots a key; the chosen keys
        // under a hash from their low bits would visit tens of millions.
        EXPECT_LE(tree->KeyProbes(), 8 * keys.size()) << keys.front();
        JsonDoc doc;
        ASSERT_TRUE(doc.Parse(json));
        EXPECT_EQ(doc.GetText(keys.front()), "last");
        EXPECT_EQ(doc.GetText(keys.back()), std::to_string(keys.size() - 1));
        EXPECT_EQ(doc.GetType("absent"), JsonTypeCode::Null);
        EXPECT_TRUE(doc.GetEngine()->ReadsWithoutEngine());  // every member read in the tree
    }
}

TEST(HashFloodTest, TheTallyTellsStringsHashedAlikeFromOrdinaryOnes) {
    // Alike in the bytes the engine reads, or in what those bytes sum to.
    for (const auto& alike : {KeysAlikeToEngine(3000), KeysAlikeToEngine(3000, 80),
                              test::KeysSummingAlikeToEngine(3000)}) {
        ASSERT_EQ(alike.size(), 3000u);
        EngineStringLoad flooded;
        for (const std::string& key : alike) {
            ASSERT_EQ(EngineStringLoad::UnseededHash(key),
                      EngineStringLoad::UnseededHash(alike[0]));
            flooded.Add(key);
        }
        EXPECT_TRUE(flooded.Floods()) << alike[0];
    }
    const auto alike = KeysAlikeToEngine(3000);
    // Ids of one length, as service answers are full of, and each string many times over.
    EngineStringLoad ordinary;
    std::vector<std::string> ids;
    ids.reserve(100000);
    for (std::uint64_t n = 0; n < 100000; ++n) {
        ids.push_back(std::to_string(7123456789012345678u + n * 7919u));
    }
    for (int round = 0; round < 3; ++round) {
        for (const std::string& id : ids) {
            ordinary.Add(id);
        }
    }
    EXPECT_FALSE(ordinary.Floods());
    EngineStringLoad few;
    for (std::size_t n = 0; n < 100; ++n) {
        few.Add(alike[n]);
    }
    EXPECT_FALSE(few.Floods());
}

// A document of such keys, or of such strings, stays in its tree: plain reads answer it, and
// what only the engine could answer gets the empty answer instead of seconds of hashing.
TEST(HashFloodTest, ADocumentOfStringsTheEngineHashesAlikeNeverMovesIntoIt) {
    const auto alike = KeysAlikeToEngine(3000);
    std::string array = "[";
    for (const std::string& key : alike) {
        array += (array.size() == 1 ? "\"" : ",\"") + key + "\"";
    }
    for (const std::string& json : {ObjectOfKeys(alike), "{\"list\":" + array + "]}"}) {
        JsonDoc doc;
        ASSERT_TRUE(doc.Parse(json));
        std::vector<Text> names;
        EXPECT_EQ(doc.GetMemberNames(names, ""), 0);
        EXPECT_FALSE(doc.SetValue("added", "1"));
        EXPECT_TRUE(doc.GetEngine()->ReadsWithoutEngine());
        EXPECT_TRUE(doc.Exists(alike[2999]) || doc.GetText("list[2999]") == alike[2999]);
    }
    // Ordinary keys as many move into the engine when a call needs it.
    JsonDoc doc;
    ASSERT_TRUE(doc.Parse(ObjectOfKeys(OrdinaryKeys(3000))));
    std::vector<Text> names;
    EXPECT_EQ(doc.GetMemberNames(names, ""), 3000);
    EXPECT_FALSE(doc.GetEngine()->ReadsWithoutEngine());
}

// Text that only the engine reads (here for a character beyond U+FFFF written as an escape) is
// refused unread when its strings would be hashed alike; with a few of them it reads as before.
TEST(HashFloodTest, TextForTheEngineIsRefusedUnreadWhenItsStringsAreHashedAlike) {
    const std::string declined = "[\"\\ud83d\\ude00\",";
    JsonDoc doc;
    ScriptError error;
    EXPECT_FALSE(doc.Parse(declined + ObjectOfKeys(KeysAlikeToEngine(3000)) + "]", &error));
    EXPECT_NE(error.Description.find("hashes alike"), Text::npos) << error.Description;
    EXPECT_EQ(doc.GetType(""), JsonTypeCode::Null);  // what a failed parse leaves

    const auto few = KeysAlikeToEngine(100);
    ASSERT_TRUE(doc.Parse(declined + ObjectOfKeys(few) + "]", &error));
    EXPECT_EQ(doc.GetText("[1]." + few[99]), "99");
    EXPECT_FALSE(doc.GetEngine()->ReadsWithoutEngine());

    // A JSON value stored into a document goes through the same door.
    JsonDoc stored;
    EXPECT_FALSE(stored.SetValue("a", ObjectOfKeys(KeysAlikeToEngine(3000)), true));
    EXPECT_TRUE(stored.SetValue("a", ObjectOfKeys(few), true));
    EXPECT_EQ(stored.GetText("a." + few[5]), "5");
}

}  // namespace
}  // namespace trelvano
