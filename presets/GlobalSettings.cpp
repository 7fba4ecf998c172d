#include "presets/GlobalSettings.h"

#include "presets/AtomicFile.h"
#include "presets/SafeXml.h"
#include "processor/PluginConstants.h"

#include <cstring>

namespace
{
constexpr size_t maxFileBytes = maxUntrustedXmlBytes;

enum class Parsed
{
    absent,   // no file, or an empty one: nothing to keep
    readable, // parsed whole
    refused   // there, but not read completely: it must not be replaced by less
};

// Comments mean nothing to the framework's reader but are legal in a file it wrote or a user
// edited by hand; they are blanked out (same length) so that the guards below, which refuse every
// "<!" construct, judge only the markup. False for an unterminated comment.
bool blankOutComments (juce::MemoryBlock& bytes)
{
    auto* text = static_cast<char*> (bytes.getData());
    const auto size = bytes.getSize();

    for (size_t i = 0; i + 4 <= size; ++i)
    {
        if (std::memcmp (text + i, "<!--", 4) != 0)
            continue;

        size_t end = i + 4;

        while (end + 3 <= size && std::memcmp (text + end, "-->", 3) != 0)
            ++end;

        if (end + 3 > size)
            return false;

        std::memset (text + i, ' ', end + 3 - i);
        i = end + 2;
    }

    return true;
}

// The settings file is untrusted: the framework's parser expands entity declarations without
// limit and recurses once per nesting level, and opening a FIFO or a device would hang the host.
Parsed parseSettings (const juce::File& file, std::unique_ptr<juce::XmlElement>& xml)
{
    xml.reset();
    juce::MemoryBlock bytes;
    const auto result = readRegularFileCapped (file, maxFileBytes, bytes);

    if (result == CappedReadResult::missing || (result == CappedReadResult::ok && bytes.isEmpty()))
        return Parsed::absent;

    if (result != CappedReadResult::ok || ! blankOutComments (bytes))
        return Parsed::refused;

    const auto* text = static_cast<const char*> (bytes.getData());
    const auto size = bytes.getSize();

    if (xmlHasDtdOrEntityDeclaration (text, size) || xmlElementOpenings (text, size) > maxXmlElementOpenings
        || ! isWellFormedUtf8 (text, size) || xmlHasUnexpectedMarkup (text, size))
        return Parsed::refused;

    xml = juce::parseXML (juce::String::fromUTF8 (text, (int) size));

    if (xml == nullptr || ! xml->hasTagName ("PROPERTIES"))
    {
        xml.reset();
        return Parsed::refused;
    }

    return Parsed::readable;
}
} // namespace

namespace GlobalSettings
{
juce::File getFile()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Vantrel/" + PluginConstants::displayName + "/Settings")
        .getChildFile (PluginConstants::displayName + "_Globals.settings");
}

juce::StringPairArray read()
{
    // Keys compare exactly, as the framework's properties file compares them.
    juce::StringPairArray values (false);
    std::unique_ptr<juce::XmlElement> xml;

    if (parseSettings (getFile(), xml) != Parsed::readable)
        return values;

    for (auto* e : xml->getChildWithTagNameIterator ("VALUE"))
    {
        const auto name = e->getStringAttribute ("name");

        // Entries holding XML are another program's; this product reads none of them (write()
        // keeps them).
        if (name.isNotEmpty() && e->getFirstChildElement() == nullptr)
            values.set (name, e->getStringAttribute ("val"));
    }

    return values;
}

bool write (const juce::String& key, const juce::String& value)
{
    std::unique_ptr<juce::XmlElement> doc;
    const auto parsed = parseSettings (getFile(), doc);

    // A file that could not be read whole is left as it is: rewriting it from what was understood
    // would drop the rest (the favourites among it).
    if (parsed == Parsed::refused)
        return false;

    if (doc == nullptr)
        doc = std::make_unique<juce::XmlElement> ("PROPERTIES");

    // Only the entries of this key change; every other element stays, in its place.
    juce::XmlElement* entry = nullptr;

    for (auto* e = doc->getFirstChildElement(); e != nullptr;)
    {
        auto* next = e->getNextElement();

        if (e->hasTagName ("VALUE") && e->getStringAttribute ("name") == key)
        {
            if (entry == nullptr)
                entry = e;
            else
                doc->removeChildElement (e, true);
        }

        e = next;
    }

    if (entry == nullptr)
    {
        entry = doc->createNewChildElement ("VALUE");
        entry->setAttribute ("name", key);
    }

    entry->deleteAllChildElements();
    entry->setAttribute ("val", value);
    makeStorable (*doc);

    // The framework's properties format, so the file stays readable by its own reader; never
    // larger than this reader accepts.
    const auto text = doc->toString();

    if (text.getNumBytesAsUTF8() > maxFileBytes)
        return false;

    const auto folder = resolveWriteTarget (getFile()).getParentDirectory();

    if (! folder.createDirectory())
        return false;

    return replaceFileAtomically (getFile(), text.toRawUTF8(), text.getNumBytesAsUTF8());
}

int getIntValue (const juce::String& key, int defaultValue)
{
    const auto values = read();

    if (! values.containsKey (key))
        return defaultValue;

    return values[key].getIntValue();
}
} // namespace GlobalSettings
