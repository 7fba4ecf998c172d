#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <string_view>
#include <vector>

// The stars' keys as the settings file stores them: one per line, each once. Sets and lists of
// thousands of them are made and compared at every list, star and prune.
namespace stars
{
// Open addressing over the indices of items the caller keeps: sets of thousands of keys, made
// within one call or kept with the stars they index, without an allocation per key. A removed
// item leaves a marker that lookups pass over and inserts take again; a table whose items and
// markers fill half of it is made afresh without the markers.
class FlatIndex
{
public:
    static constexpr size_t none = ~(size_t) 0;

    void reserve (size_t items)
    {
        if (2 * items > slots.size())
            rehash (std::max (items, used));
    }

    // Adds `item` unless an equal one is there; true when added.
    template <typename Equal>
    bool insert (size_t item, size_t hash, Equal&& equal)
    {
        if (2 * (used + removed + 1) > slots.size())
            rehash (used + 1);

        auto free = none;

        for (auto at = hash & (slots.size() - 1);; at = (at + 1) & (slots.size() - 1))
        {
            const auto& slot = slots[at];

            if (slot.item == vacant)
            {
                if (free == none)
                    free = at;
                else
                    --removed;

                slots[free] = { (juce::uint32) item, (juce::uint32) hash };
                ++used;
                return true;
            }

            if (slot.item == gone)
            {
                if (free == none)
                    free = at;
                continue;
            }

            if (slot.hash == (juce::uint32) hash && equal ((size_t) slot.item))
                return false;
        }
    }

    template <typename Equal>
    size_t find (size_t hash, Equal&& equal) const
    {
        const auto at = slotOf (hash, equal);
        return at == none ? none : (size_t) slots[at].item;
    }

    // Takes the equal item out; the item, or none when there was none.
    template <typename Equal>
    size_t erase (size_t hash, Equal&& equal)
    {
        const auto at = slotOf (hash, equal);

        if (at == none)
            return none;

        const auto item = (size_t) slots[at].item;
        slots[at].item = gone;
        --used;
        ++removed;
        return item;
    }

    size_t size() const noexcept { return used; }

private:
    static constexpr juce::uint32 vacant = ~(juce::uint32) 0;
    static constexpr juce::uint32 gone = vacant - 1;

    // Eight bytes: the table of 10,000 keys is a quarter of a megabyte.
    struct Slot
    {
        juce::uint32 item = vacant, hash = 0;
    };

    template <typename Equal>
    size_t slotOf (size_t hash, Equal&& equal) const
    {
        if (slots.empty())
            return none;

        for (auto at = hash & (slots.size() - 1);; at = (at + 1) & (slots.size() - 1))
        {
            const auto& slot = slots[at];

            if (slot.item == vacant)
                return none;

            if (slot.item != gone && slot.hash == (juce::uint32) hash && equal ((size_t) slot.item))
                return at;
        }
    }

    void rehash (size_t items)
    {
        size_t size = 16;
        while (size < 2 * items)
            size *= 2;

        std::vector<Slot> old (size);
        old.swap (slots);
        removed = 0;

        for (const auto& slot : old)
            if (slot.item != vacant && slot.item != gone)
                for (auto at = slot.hash & (slots.size() - 1);; at = (at + 1) & (slots.size() - 1))
                    if (slots[at].item == vacant)
                    {
                        slots[at] = slot;
                        break;
                    }
    }

    std::vector<Slot> slots;
    size_t used = 0, removed = 0;
};

// Keys by their UTF-8 bytes, exactly, as views into strings the caller keeps (while they are in
// the set).
class KeySet
{
public:
    void reserve (size_t count)
    {
        views.reserve (count);
        index.reserve (count);
    }

    bool insert (std::string_view key)
    {
        if (! index.insert (views.size(), hash (key), [&] (size_t i) { return views[i] == key; }))
            return false;

        views.push_back (key);
        return true;
    }

    bool contains (std::string_view key) const
    {
        return index.find (hash (key), [&] (size_t i) { return views[i] == key; }) != FlatIndex::none;
    }

    // True when it was there. Its view is never looked at again.
    bool erase (std::string_view key)
    {
        return index.erase (hash (key), [&] (size_t i) { return views[i] == key; }) != FlatIndex::none;
    }

    size_t size() const noexcept { return index.size(); }
    // Keys taken out, whose views are still held: a set with many is better made afresh.
    size_t erased() const noexcept { return views.size() - index.size(); }

private:
    static size_t hash (std::string_view key) { return std::hash<std::string_view>() (key); }

    std::vector<std::string_view> views;
    FlatIndex index;
};

// Whether two texts are the same bytes: at once for a copy of the same text.
bool sameText (const juce::String& a, const juce::String& b);

// A stored list's lines: blank lines and exact repeats left out.
juce::StringArray parseList (const juce::String& stored);

// The lines of `list` as they are stored. `distinct`: the caller knows no two are the same.
juce::String joinList (const juce::StringArray& list, bool distinct = false);

// A key as fileForBankKey takes it (not empty; no leading "/" or ".."; no part that is empty, "."
// or ".."; no character below U+0020 or backslash): the path of what it names is then exactly the
// bank root, "/" and the key.
bool isPlainKey (std::string_view key);
} // namespace stars
