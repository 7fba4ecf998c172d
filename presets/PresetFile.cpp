/*
 * Reads and writes preset files and the Default preset's window width. Reading goes through
 * loadPresetXml, which caps the size and unwraps the XML, and readPresetFile turns PARAM and EXTRA
 * children into a PresetState. Writing builds a document with presetDocument, turns it into bytes
 * with presetFileBytes, and passes them to the atomic create or replace helpers after
 * validateSaveTarget and ensureFolderOf. Each public writer clears lastAtomicWriteError first, so
 * a failure reports only its own cause. Parameter values are formatted from their range's interval
 * and start, so stored text carries only the digits the range can hold.
 */
#include "presets/PresetFile.h"
#include "core/PluginConstants.h"
#include "presets/AtomicFile.h"
#include "presets/InstanceLock.h"
#include "presets/PresetBank.h"
#include "presets/PresetHost.h"
#include "presets/PresetNames.h"
#include "presets/SafeXml.h"
#include "presets/SavePlanning.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <map>

namespace
{
// The EXTRA ids that the name, note and tags are stored under; readers compare them exactly,
// letter case included.
const juce::String nameExtraId { "zeft_presetname" };
const juce::String noteExtraId { "zeft_presetnote" };
const juce::String tagsExtraId { "zeft_presettags" };

bool isTag (const juce::XmlElement& element, const juce::String& tag)
{
    return element.getTagName().equalsIgnoreCase (tag);
}

void appendExtra (juce::XmlElement& root, const juce::String& id, const juce::String& value)
{
    auto* extra = root.createNewChildElement (PluginConstants::extraTag);
    extra->setAttribute ("id", id);
    extra->setAttribute ("value", value);
}

// decimalsOf and both formatters share this rounding, so a half rounds the same way everywhere:
// 0.5 at zero decimals gives 1, which is why decimalsOf (0.5) answers 1, not 0.
double nearest (double x)
{
    return std::round (x); // halves away from zero
}

// The smallest n in 0..6 for which x carries no digits beyond the n-th decimal; -1 when none.
int decimalsOf (double x)
{
    for (int n = 0; n <= 6; ++n)
    {
        const auto scale = std::pow (10.0, n);
        const auto scaled = x * scale;

        // Example: 0.01 fails at n = 0 and n = 1 because scaled rounds to 0, and passes at n = 2
        // with scaled 1.0. The tolerance is a millionth of x, so binary error in x * scale does
        // not count as a digit.
        if (nearest (scaled) >= 1.0 && std::abs (scaled - nearest (scaled)) / scale <= x * 0.000001)
            return n;
    }

    return -1;
}
} // namespace

// With an empty table every ID comes back unchanged; an entry would map an ID read from an old
// file to its current one.
juce::String resolveParameterAlias (const juce::String& id)
{
    // Former parameter IDs and the IDs that replaced them. No parameter has been renamed yet.
    static const std::map<juce::String, juce::String> aliases;

    const auto found = aliases.find (id);
    return found != aliases.end() ? found->second : id;
}

std::unique_ptr<juce::XmlElement> loadPresetXml (const juce::File& file)
{
    juce::MemoryBlock data;

    // A read that fails, hits the cap, or finds an empty file gives no document; callers treat
    // that like a missing or foreign file.
    if (readRegularFileCapped (file, (size_t) maxPresetFileBytes, data) != CappedReadResult::ok || data.isEmpty())
        return {};

    return parseUntrustedWrappedXml (data.getData(), data.getSize());
}

bool readPresetFile (const juce::File& file, PresetState& out)
{
    if (! isRegularFile (file))
        return false;

    const auto xml = loadPresetXml (file);

    if (xml == nullptr || ! isTag (*xml, PluginConstants::stateType))
        return false;

    // Starts from a fresh state so nothing of a previous preset survives. A file without fmt
    // counts as format 1, and the name comes from the file name, never from the stored name EXTRA.
    out = PresetState();
    out.fmt = xml->getIntAttribute ("fmt", 1);
    out.name = file.getFileNameWithoutExtension();

    for (auto* child : xml->getChildIterator())
    {
        if (isTag (*child, PluginConstants::paramTag))
        {
            // Old IDs are resolved before the checks. A PARAM with no id or no value is skipped,
            // and a repeated ID keeps its last value.
            const auto id = resolveParameterAlias (child->getStringAttribute ("id"));

            if (id.isEmpty() || ! child->hasAttribute ("value"))
                continue;

            const auto value = readNumberSafely (child->getStringAttribute ("value"));

            // The clamp to ±FLT_MAX keeps the double-to-float cast in range.
            if (isFiniteAsFloat (value))
                out.params[id] = (float) juce::jlimit (-(double) FLT_MAX, (double) FLT_MAX, value);
        }
        else if (isTag (*child, PluginConstants::extraTag))
        {
            const auto id = child->getStringAttribute ("id");

            // Only the note and tags are read back; every other EXTRA, the window width among
            // them, is ignored here.
            if (id == noteExtraId)
                out.note = child->getStringAttribute ("value");
            else if (id == tagsExtraId)
                out.tags = splitTags (child->getStringAttribute ("value"));
        }
    }

    return true;
}

namespace
{
juce::XmlElement presetDocument (const juce::File& file, const PresetState& state, const PresetHost* host)
{
    juce::XmlElement root (PluginConstants::stateType);
    root.setAttribute ("fmt", "1");

    for (const auto& [id, value] : state.params)
    {
        auto* param = root.createNewChildElement (PluginConstants::paramTag);
        param->setAttribute ("id", id);

        // The host formats known parameters; without a host, or for an ID the host does not know,
        // the raw float is written as a number.
        if (auto text = host != nullptr ? host->parameterValueText (id, value) : std::nullopt)
            param->setAttribute ("value", *text);
        else
            param->setAttribute ("value", (double) value);
    }

    // The EXTRAs follow all PARAMs, in the order name, note, tags. joinTags splits the tags again,
    // so empty or padded entries are dropped.
    appendExtra (root, nameExtraId, state.name);
    appendExtra (root, noteExtraId, state.note);
    appendExtra (root, tagsExtraId, joinTags (state.tags));

    // Re-saving the Default keeps the default window width it holds.
    if (file == getDefaultPresetFile())
        if (const auto width = readDefaultWindowWidth(); width != 0)
            appendExtra (root, PluginConstants::windowWidthKey, juce::String (width));

    return root;
}

// The folder a preset goes into, made when it is missing. The reason of a failure is kept.
bool ensureFolderOf (const juce::File& file)
{
    const auto folder = file.getParentDirectory();

    if (folder.isDirectory())
        return true;

    // Cleared so that an error number left by an earlier call is not reported for this folder.
    errno = 0;

    if (createPresetFolder (folder).wasOk())
        return true;

    // Anything at the folder's path that is not a directory, such as a file or a link, is reported
    // as ENOTDIR; otherwise the error number left by the creation is reported, or EIO when none
    // was set.
    setLastAtomicWriteError (folder.exists() || folder.isSymbolicLink() ? ENOTDIR : (errno != 0 ? errno : EIO));
    return false;
}

// The bytes of a document as a preset file holds them; false (nothing to write) when they would
// be larger than the reader takes.
bool presetFileBytes (const juce::XmlElement& xml, juce::MemoryBlock& data)
{
    // Whatever is written must read again: characters the readers refuse become U+FFFD first.
    auto storable = xml;
    makeStorable (storable);

    juce::AudioProcessor::copyXmlToBinary (storable, data);

    // The writer escapes every character outside printable ASCII ("é" becomes "&#233;"): a file
    // that would come out larger than the reader takes is not written, and the old one stays.
    if (data.getSize() > (size_t) maxPresetFileBytes)
    {
        // EFBIG lets the caller say that the preset is too large, not that the disk failed.
        setLastAtomicWriteError (EFBIG);
        return false;
    }

    return true;
}
} // namespace

bool writePresetFile (const juce::File& file, const PresetState& state, const PresetHost* host)
{
    setLastAtomicWriteError (0);
    const auto root = presetDocument (file, state, host);
    // The folder is made first. The write then refuses a target that validateSaveTarget objects
    // to, and a document too large for the reader.
    return ensureFolderOf (file) && writeXmlAtomically (file, root);
}

NewPresetResult writeNewPresetFile (const juce::File& file, const PresetState& state)
{
    setLastAtomicWriteError (0);
    juce::MemoryBlock data;

    // A folder or a locked file in the way is named by validateSaveTarget; the caller asks it.
    if (file == juce::File() || validateSaveTarget (file).isNotEmpty())
        return NewPresetResult::failed;

    // With no host, values are stored as plain numbers. The size check runs before anything is
    // created, so an oversized preset leaves no file behind.
    if (! ensureFolderOf (file) || ! presetFileBytes (presetDocument (file, state, nullptr), data))
        return NewPresetResult::failed;

    switch (createFileAtomically (file, data.getData(), data.getSize()))
    {
        case AtomicCreateResult::created: return NewPresetResult::written;
        case AtomicCreateResult::exists: return NewPresetResult::taken;
        case AtomicCreateResult::failed: break;
    }

    return NewPresetResult::failed;
}

bool writeXmlAtomically (const juce::File& file, const juce::XmlElement& xml)
{
    // An empty File, or an objection from validateSaveTarget, fails before any bytes are made.
    if (file == juce::File() || validateSaveTarget (file).isNotEmpty())
        return false;

    juce::MemoryBlock data;
    return presetFileBytes (xml, data) && replaceFileAtomically (file, data.getData(), data.getSize());
}

bool updatePresetMetadata (const juce::File& file, const juce::String& note, const juce::StringArray& tags)
{
    setLastAtomicWriteError (0);

    if (! file.existsAsFile())
        return false;

    auto xml = loadPresetXml (file);

    if (xml == nullptr || ! isTag (*xml, PluginConstants::stateType))
        return false;

    // Any leading "Saved in X mode." sentence is stripped from the note and none is added. The
    // PARAMs and other EXTRAs stay as the file holds them.
    setExtraValue (*xml, noteExtraId, applyChannelModeNote (note, false, 0));
    setExtraValue (*xml, tagsExtraId, joinTags (tags));
    return writeXmlAtomically (file, *xml);
}

void setExtraValue (juce::XmlElement& root, const juce::String& id, const juce::String& value)
{
    juce::Array<juce::XmlElement*> matches;

    // The tag matches ignoring case; the id must match exactly.
    for (auto* child : root.getChildIterator())
        if (isTag (*child, PluginConstants::extraTag) && child->getStringAttribute ("id") == id)
            matches.add (child);

    if (matches.isEmpty())
    {
        appendExtra (root, id, value);
        return;
    }

    // The first match gets the value and later duplicates are removed, so exactly one EXTRA of
    // this id remains. When there is no match, one is appended at the end.
    matches.getFirst()->setAttribute ("value", value);

    for (int i = 1; i < matches.size(); ++i)
        root.removeChildElement (matches[i], true);
}

int readDefaultWindowWidth()
{
    const auto file = getDefaultPresetFile();

    if (! file.existsAsFile())
        return 0;

    const auto xml = loadPresetXml (file);

    if (xml == nullptr || ! isTag (*xml, PluginConstants::stateType))
        return 0;

    // The first window-width EXTRA decides; if it is out of range the result is 0, even when a
    // later one is valid.
    for (auto* child : xml->getChildIterator())
    {
        if (! isTag (*child, PluginConstants::extraTag)
            || child->getStringAttribute ("id") != PluginConstants::windowWidthKey)
            continue;

        const auto value = readNumberSafely (child->getStringAttribute ("value"));

        // Range first: rounding a huge number to int is undefined.
        if (! std::isfinite (value) || value < 499.0 || value > 2001.0)
            return 0;

        // Example: 499.6 passes the range check and rounds to 500, which is kept; 2000.6 rounds to
        // 2001, which gives 0.
        const auto width = juce::roundToInt (value);
        return width >= 500 && width <= 2000 ? width : 0;
    }

    return 0;
}

bool writeDefaultWindowWidth (int width)
{
    const auto file = getDefaultPresetFile();

    // Read and replaced as one step, so that another instance's SAVE over the Default in between
    // is never lost.
    const PresetBankLock lock (file);

    if (lock.refuses())
        return false;

    std::unique_ptr<juce::XmlElement> xml;

    // A Default that exists but cannot be parsed makes this fail, rather than being replaced by a
    // document holding only the width.
    if (file.existsAsFile())
    {
        xml = loadPresetXml (file);

        if (xml == nullptr || ! isTag (*xml, PluginConstants::stateType))
            return false;
    }
    else
    {
        xml = std::make_unique<juce::XmlElement> (PluginConstants::stateType);
        xml->setAttribute ("fmt", "1");
        appendExtra (*xml, noteExtraId,
                     "Window size only - no startup sound is stored here yet. Save over this preset to set one.");
    }

    // The width is stored as given; only readDefaultWindowWidth checks its range.
    setExtraValue (*xml, PluginConstants::windowWidthKey, juce::String (width));
    return ensureFolderOf (file) && writeXmlAtomically (file, *xml);
}

juce::String formatParameterValue (const juce::RangedAudioParameter& parameter, float value)
{
    const auto& range = parameter.getNormalisableRange();
    const auto start = (double) range.start;
    const auto end = (double) range.end;
    const auto interval = (double) range.interval;

    if (interval <= 0.0)
        return formatPlainNumber (value);

    // JUCE 7 keeps a range's own snapping function private; none of this plug-in's ranges has one,
    // so the interval rule is the snapping.
    auto s = start + std::floor (((double) value - start) / interval + 0.5) * interval;
    // s is the nearest step counted from start. Example: start 0, interval 0.5 and value 3.3 give
    // floor (6.6 + 0.5) = 7 steps, which is 3.5. A value at or below start, or a range whose start
    // is not below its end, gives start; otherwise s is capped at end.
    s = (s <= start || start >= end) ? start : juce::jmin (s, end);

    int decimals = 0;

    if (interval < 1e-12)
    {
        if (std::abs (start) < 1e-12)
            return juce::String ((juce::int64) nearest (s));
    }
    else
    {
        decimals = decimalsOf (interval);

        if (decimals < 0)
            return formatPlainNumber (s);
    }

    int startDecimals = 0;

    if (std::abs (start) >= 1e-12)
    {
        startDecimals = decimalsOf (std::abs (start));

        if (startDecimals < 0)
            return formatPlainNumber (s);
    }

    // The digit count is the larger of the interval's and the start's. For 0.5 steps from 0.25, d
    // is 2, so the value 0.8 snaps to 0.75 and is written as "0.75".
    const int d = juce::jmax (decimals, startDecimals);
    const auto scale = std::pow (10.0, d);
    auto r = nearest (s * scale) / scale;

    // A result that rounds to zero is written as 0, without a minus sign.
    if (std::abs (r) < 0.5 / scale)
        r = 0.0;

    return d > 0 ? juce::String (r, d) : juce::String ((juce::int64) r);
}

juce::String formatPlainNumber (double value)
{
    // Rounds to six decimals, then trims trailing zeros and a bare point: 2.5 gives "2.5" and 8.0
    // gives "8".
    auto r = nearest (value * 1000000.0) / 1000000.0;

    if (std::abs (r) < 0.0000005)
        r = 0.0;

    auto text = juce::String (r, 6);

    if (text.containsChar ('.'))
        text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");

    return text;
}
