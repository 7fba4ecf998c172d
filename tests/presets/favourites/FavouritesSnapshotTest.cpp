#include "presets/favourites/FavouritesSnapshot.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
// Each text made on its own, so that two equal keys hold two copies of it, as the stars resolved
// from two stored keys do.
juce::StringArray separateTexts (std::initializer_list<const char*> keys)
{
    juce::StringArray list;
    for (const auto* key : keys)
        list.add (juce::String (juce::CharPointer_UTF8 (key)));
    return list;
}

std::shared_ptr<const FavouritesSnapshot> snapshotOf (const juce::StringArray& keys)
{
    return std::make_shared<const FavouritesSnapshot> (keys.joinIntoString ("\n"), "/bank", keys,
                                                       std::vector<char> ((size_t) keys.size(), 1),
                                                       FavouritesSnapshot::Folders(), true);
}

// The stars after each of the stars and unstars the browser makes, one from the other, as the
// process keeps them: the keys' index goes from each to the next with that one change. Each time
// the stars hold exactly the keys a snapshot made afresh holds, and only the newest is kept alive,
// so a key's index still pointing into the text of a star that went is read after it is freed
// (the sanitizer build sees it at once).
TEST (FavouritesSnapshot, StarsAfterAStarHoldExactlyTheirKeys)
{
    struct Step
    {
        const char* what;
        int removed;       // -1: `added` is starred
        const char* added; // at the end
    };
    const Step steps[] = {
        { "one fewer in the middle", 1, nullptr },
        { "one more at the end", -1, "e" },
        { "the first of a repeat gone", 0, nullptr },
        { "the last gone", 3, nullptr },
        { "a repeat added", -1, "c" },
        { "the first of that repeat gone", 0, nullptr },
        { "one more", -1, "f" },
        { "one fewer", 0, nullptr },
        { "one fewer again", 0, nullptr },
        { "down to one", 0, nullptr },
        { "none", 0, nullptr },
        { "one again", -1, "a" },
    };
    const auto probes = separateTexts ({ "a", "b", "c", "d", "e", "f", "A", "" });

    for (const bool indexedFirst : { true, false })
    {
        SCOPED_TRACE (indexedFirst ? "each asked before the next star" : "the first not asked before the first star");
        auto keys = separateTexts ({ "a", "b", "c", "a", "d" });
        auto now = snapshotOf (keys);

        for (const auto& step : steps)
        {
            SCOPED_TRACE (step.what);
            if (indexedFirst)
                (void) now->contains ("a");

            juce::String added;
            if (step.removed >= 0)
                keys.remove (step.removed);
            else
                keys.add (added = juce::String (step.added));

            now = FavouritesSnapshot::afterStar (*now, keys.joinIntoString ("\n"), step.removed, added, {});
            const auto fresh = snapshotOf (keys);

            ASSERT_EQ (now->keys(), keys);
            EXPECT_EQ (now->size(), keys.size());
            for (const auto& probe : probes)
            {
                EXPECT_EQ (now->contains (probe), fresh->contains (probe)) << "\"" << probe << "\"";
                EXPECT_EQ (now->containsPath ("/bank/" + probe), fresh->containsPath ("/bank/" + probe)) << probe;
            }
        }
    }
}

TEST (FavouritesSnapshot, APathIsStarredOnlyBelowItsBankRoot)
{
    const auto stars = snapshotOf (separateTexts ({ "Pads/Warm.ZEFTPreset", "Lead.ZEFTPreset" }));
    EXPECT_TRUE (stars->containsPath ("/bank/Pads/Warm.ZEFTPreset"));
    EXPECT_TRUE (stars->containsPath ("/bank/Lead.ZEFTPreset"));
    EXPECT_FALSE (stars->containsPath ("/bankx/Lead.ZEFTPreset"));
    EXPECT_FALSE (stars->containsPath ("/other/bank/Lead.ZEFTPreset"));
    EXPECT_FALSE (stars->containsPath ("/bank/pads/warm.zeftpreset"));
    EXPECT_FALSE (stars->containsPath ("/bank/"));
    EXPECT_FALSE (stars->containsPath ("/bank"));
    EXPECT_FALSE (FavouritesSnapshot::none()->containsPath ("/bank/Lead.ZEFTPreset"));
}
} // namespace
