/*
 * Checks and normalises the text a user gives a preset: names, tags, descriptions, the
 * channel-mode marks in names and notes, and the hidden temporary file names used while writing.
 * Each validator returns an empty string when the text is acceptable, and otherwise one sentence
 * for the user. Tags are split on commas and trimmed, and joinTags runs the same split, so a
 * joined list reads back as the list that was written.
 */
#include "presets/PresetNames.h"

namespace
{
const juce::StringArray modeNames { "MID", "SIDE", "L", "R" };

juce::String modeName (int mode)
{
    // Modes 1 to 4 give MID, SIDE, L and R; any other number gives NONE.
    return mode >= 1 && mode <= 4 ? modeNames[mode - 1] : juce::String ("NONE");
}

const juce::String& markSeparator()
{
    // A space, an em dash, a space.
    static const juce::String separator =
        juce::String (" ") + juce::String::charToString ((juce::juce_wchar) 0x2014) + " ";
    return separator;
}

bool hasControlCharacter (const juce::String& text)
{
    // Only characters below 0x20 count here; DEL and the C1 range are left to
    // isInvisibleOrControl.
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p < 0x20)
            return true;

    return false;
}

bool isInvisibleOrControl (juce::juce_wchar c)
{
    // C0 and C1 controls, DEL, the bidirectional marks, embeddings, overrides and isolates, and
    // the byte-order mark: characters that can hide or reorder text without showing.
    return (c >= 0 && c <= 0x1f) || (c >= 0x7f && c <= 0x9f) || c == 0x061c || c == 0x200e || c == 0x200f
           || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069) || c == 0xfeff;
}

juce::String plural (int k, const juce::String& word)
{
    return juce::String (k) + " " + word + (k == 1 ? "" : "s");
}
} // namespace

juce::String validatePresetName (const juce::String& name)
{
    const auto n = name.trim();

    if (n.isEmpty())
        return "the name is empty.";

    if (n.containsAnyOf ("/\\:*?\"<>|"))
        return "names cannot contain  / \\ : * ? \" < > |";

    // The limit is counted in UTF-8 bytes, as a file name's is, not in characters.
    if ((int) n.getNumBytesAsUTF8() > maxPresetNameBytes)
        return "that name is too long (the limit is " + juce::String (maxPresetNameBytes)
               + " bytes - accented or emoji characters cost 2-4 bytes each).";

    if (hasControlCharacter (n))
        return "names cannot contain control characters.";

    if (n.startsWithChar ('.'))
        return "a leading dot makes a hidden file the browser cannot show.";

    if (n.endsWithChar ('.'))
        return "names cannot end with a dot.";

    static const juce::StringArray reserved { "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4",
                                              "COM5", "COM6", "COM7", "COM8", "COM9", "LPT1", "LPT2", "LPT3",
                                              "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9" };
    const auto upper = n.toUpperCase();
    // The part before the first dot is checked too, so "nul.bak" is refused as well as "NUL".
    const auto base = upper.upToFirstOccurrenceOf (".", false, false).trim();

    if (reserved.contains (upper) || reserved.contains (base))
        return "that name is reserved on Windows.";

    return {};
}

juce::String validateTag (const juce::String& tag)
{
    const auto t = tag.trim();

    if (t.isEmpty())
        return "a tag cannot be empty.";

    if (t.containsChar (','))
        return "a tag cannot contain a comma - the comma is what separates one tag from the next.";

    if (hasControlCharacter (t))
        return "a tag cannot contain control characters.";

    if (t.startsWithChar ('#'))
        return "a tag cannot start with # - typing #warm in the search box means \"the tag warm\", so a tag "
               "that started with one could never be searched for.";

    // Counted in characters, unlike the name's byte limit.
    if (t.length() > maxTagLength)
        return "that tag is " + plural (t.length() - maxTagLength, "character") + " too long (the limit is "
               + juce::String (maxTagLength) + ").";

    return {};
}

juce::String validateTagList (const juce::String& text)
{
    const auto tags = splitTags (text);

    // The count is checked before any tag. Empty pieces are already dropped, so "a,,b" counts as
    // two tags.
    if (tags.size() > maxTagsPerPreset)
        return "that is " + juce::String (tags.size()) + " tags; the limit is " + juce::String (maxTagsPerPreset) + ".";

    for (int i = 0; i < tags.size(); ++i)
    {
        const auto sentence = validateTag (tags[i]);

        if (sentence.isNotEmpty())
            return sentence;

        // Each tag is compared only with those before it, so the message names the later duplicate
        // first.
        for (int j = 0; j < i; ++j)
            if (tags[j].equalsIgnoreCase (tags[i]))
                return "\"" + tags[i] + "\" and \"" + tags[j]
                       + "\" are the same tag (case does not make two). Remove one.";
    }

    return {};
}

juce::String descriptionLengthWarning (const juce::String& text)
{
    const auto n = text.trim().length();

    if (n <= descriptionStripLength)
        return {};

    return "description is " + plural (n - descriptionStripLength, "character") + " over; the strip shows "
           + juce::String (descriptionStripLength) + ".";
}

juce::StringArray splitTags (const juce::String& text)
{
    juce::StringArray pieces;
    pieces.addTokens (text, ",", {});

    juce::StringArray tags;

    for (const auto& piece : pieces)
    {
        const auto tag = piece.trim();

        if (tag.isNotEmpty())
            tags.add (tag);
    }

    return tags;
}

juce::String joinTags (const juce::StringArray& tags)
{
    // Splitting again drops empty entries and breaks apart any tag that holds a comma: ["a ", "",
    // "b"] gives "a, b".
    return splitTags (tags.joinIntoString (",")).joinIntoString (", ");
}

juce::String sanitiseText (const juce::String& text)
{
    juce::String kept;
    kept.preallocateBytes (text.getNumBytesAsUTF8());

    // Invisible characters are removed anywhere in the text, not only at its ends.
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        if (! isInvisibleOrControl (*p))
            kept += *p;

    kept = kept.trim();

    if ((int) kept.getNumBytesAsUTF8() <= maxSanitisedTextBytes)
        return kept;

    // Cut on a character boundary: whole characters only.
    juce::String cut;
    size_t bytes = 0;

    // Adds whole characters while they fit the byte limit, so a multi-byte character is never cut
    // in half.
    for (auto p = kept.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto charBytes = juce::CharPointer_UTF8::getBytesRequiredFor (*p);

        if (bytes + charBytes > (size_t) maxSanitisedTextBytes)
            break;

        bytes += charBytes;
        cut += *p;
    }

    return cut;
}

juce::String channelModeSuffix (int mode)
{
    return mode == 0 ? juce::String() : markSeparator() + modeName (mode);
}

juce::String applyChannelModeSuffix (const juce::String& name, bool addSuffix, int mode)
{
    auto n = name.trimEnd();

    // Repeats until no mark is left, so stacked endings such as "Pad — L — MID" go back to "Pad"
    // before the current mark is added.
    for (bool removed = true; removed;)
    {
        removed = false;

        for (const auto& mark : modeNames)
        {
            const auto ending = markSeparator() + mark;

            if (n.endsWith (ending))
            {
                n = n.dropLastCharacters (ending.length()).trimEnd();
                removed = true;
                break;
            }
        }
    }

    n = n.trim();

    // An empty name gets no mark, and mode 0 leaves the name with its marks removed.
    if (addSuffix && mode != 0 && n.isNotEmpty())
        return n + channelModeSuffix (mode);

    return n;
}

juce::String applyChannelModeNote (const juce::String& note, bool addSentence, int mode)
{
    auto n = note.trim();

    // Strips any number of leading mode sentences, then prepends the current one. With mode 1,
    // "Saved in L mode. Warm" becomes "Saved in MID mode. Warm".
    for (bool removed = true; removed;)
    {
        removed = false;

        for (const auto& mark : modeNames)
        {
            const auto sentence = "Saved in " + mark + " mode.";

            if (n.startsWith (sentence))
            {
                n = n.substring (sentence.length()).trim();
                removed = true;
                break;
            }
        }
    }

    if (addSentence && mode != 0)
    {
        const auto sentence = "Saved in " + modeName (mode) + " mode.";
        return n.isNotEmpty() ? sentence + " " + n : sentence;
    }

    return n;
}

bool isTemporaryFileName (const juce::String& fileName)
{
    // A temporary name is "." + kept name + marker + 8 hex digits. markerAt is where the marker
    // must start, and requiring at least 1 leaves room for the dot.
    const auto markerAt = fileName.length() - 8 - temporaryFileMarker.length();

    return markerAt >= 1 && fileName.startsWithChar ('.')
           && fileName.substring (markerAt).startsWith (temporaryFileMarker)
           && fileName.getLastCharacters (8).containsOnly ("0123456789abcdef");
}

juce::String temporaryFileNameFor (const juce::String& targetFileName, juce::uint32 random)
{
    // A name may take 255 bytes: the target's name keeps what is left after the dot, the marker
    // and the digits, cut on a character boundary.
    const auto suffix = temporaryFileMarker + juce::String::toHexString ((juce::int64) random).paddedLeft ('0', 8);
    // A random value of up to 8 hex digits is padded to exactly 8, so the marker always sits at
    // the same distance from the end. The room left for the target's name is 255 minus the dot and
    // the suffix's bytes.
    const auto room = 255 - 1 - (int) suffix.getNumBytesAsUTF8();
    juce::String kept;
    int bytes = 0;

    for (auto p = targetFileName.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto charBytes = (int) juce::CharPointer_UTF8::getBytesRequiredFor (*p);

        if (bytes + charBytes > room)
            break;

        bytes += charBytes;
        kept += *p;
    }

    return "." + kept + suffix;
}
