#include "presets/favourites/StarKeys.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

// The open-addressing index and the key set made on it, on their own, against a plain set: long
// random runs of inserts, removals and lookups, under hashes that spread the items, that pile
// them into a few runs of slots, and that give every item the same slot.

namespace
{
struct HashCase
{
    const char* what;
    std::function<size_t (int)> hash;
};

const HashCase hashCases[] = {
    { "spread", [] (int v) { return std::hash<std::string>() (std::to_string (v)); } },
    { "a few runs", [] (int v) { return (size_t) (v % 7) * 1000003u; } },
    // The same slot and the same stored hash bits: only the comparison tells the items apart.
    { "all in one slot", [] (int) { return (size_t) 42; } },
};

TEST (StarKeys, TheIndexAnswersAsAPlainSetThroughInsertsRemovalsAndGrowth)
{
    for (const auto& c : hashCases)
    {
        SCOPED_TRACE (c.what);
        std::mt19937 random (11);
        stars::FlatIndex index;
        std::vector<int> items; // the value each item number stands for
        std::set<int> model;
        std::map<int, size_t> itemOf;

        const auto equalTo = [&] (int v) { return [&items, v] (size_t i) { return items[i] == v; }; };
        const int values = c.hash (0) == c.hash (1) ? 300 : 3000;

        for (int step = 0; step < 20000; ++step)
        {
            const int v = (int) (random() % (unsigned) values);
            switch (random() % 4)
            {
                case 0:
                case 1:
                {
                    const bool added = index.insert (items.size(), c.hash (v), equalTo (v));
                    ASSERT_EQ (added, model.insert (v).second) << "insert " << v << " at step " << step;
                    if (added)
                    {
                        itemOf[v] = items.size();
                        items.push_back (v);
                    }
                    break;
                }
                case 2:
                {
                    const auto item = index.erase (c.hash (v), equalTo (v));
                    const bool there = model.erase (v) > 0;
                    ASSERT_EQ (item, there ? itemOf[v] : stars::FlatIndex::none)
                        << "erase " << v << " at step " << step;
                    break;
                }
                default:
                {
                    const auto item = index.find (c.hash (v), equalTo (v));
                    ASSERT_EQ (item, model.count (v) > 0 ? itemOf[v] : stars::FlatIndex::none)
                        << "find " << v << " at step " << step;
                }
            }
            ASSERT_EQ (index.size(), model.size());
        }

        // Every value once more, after all that growth and all those markers.
        for (int v = 0; v < values; ++v)
            ASSERT_EQ (index.find (c.hash (v), equalTo (v)), model.count (v) > 0 ? itemOf[v] : stars::FlatIndex::none)
                << v;
    }
}

TEST (StarKeys, AKeySetHoldsExactlyItsKeys)
{
    // Keys that differ in a byte, in case, by a trailing byte or a zero byte, and one that is empty.
    std::vector<std::string> texts;
    for (int i = 0; i < 5000; ++i)
        texts.push_back ("Folder " + std::to_string (i % 50) + "/Preset " + std::to_string (i) + ".ZEFTPreset");
    texts.push_back ("folder 0/preset 0.zeftpreset");
    texts.push_back ("Folder 0/Preset 0.ZEFTPreset ");
    texts.push_back (std::string ("Folder 0/Preset 0\0.ZEFTPreset", 29));
    texts.push_back ("");

    stars::KeySet keys;
    for (size_t i = 0; i < texts.size(); i += 2)
        ASSERT_TRUE (keys.insert (texts[i]));
    for (size_t i = 0; i < texts.size(); i += 2)
        EXPECT_FALSE (keys.insert (texts[i])) << "a repeat went in: " << texts[i];
    for (size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ (keys.contains (texts[i]), i % 2 == 0) << texts[i];

    // Taken out and put back: the others are untouched, and a key taken out twice goes once.
    for (size_t i = 0; i < texts.size(); i += 4)
        ASSERT_TRUE (keys.erase (texts[i]));
    for (size_t i = 0; i < texts.size(); i += 4)
        EXPECT_FALSE (keys.erase (texts[i]));
    EXPECT_EQ (keys.erased(), (texts.size() + 3) / 4);
    for (size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ (keys.contains (texts[i]), i % 4 == 2) << texts[i];
    for (size_t i = 0; i < texts.size(); i += 4)
        ASSERT_TRUE (keys.insert (texts[i]));
    EXPECT_EQ (keys.size(), (texts.size() + 1) / 2);
    for (size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ (keys.contains (texts[i]), i % 2 == 0) << texts[i];
}
} // namespace
