#include "presets/GlobalSettings.h"

#include "presets/SafeXml.h"
#include "processor/PluginConstants.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace
{
constexpr juce::int64 maxFileBytes = (juce::int64) maxUntrustedXmlBytes;

bool writeAll (int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        const auto written = ::write (fd, data, size);

        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }

        data += written;
        size -= (size_t) written;
    }

    return true;
}

// The framework's own replace step deletes the target when a rename fails; this never does.
bool replaceFileAtomically (const juce::File& target, const juce::String& text)
{
    const auto folder = target.getParentDirectory();

    if (! folder.createDirectory())
        return false;

    const auto temp = folder.getChildFile (target.getFileNameWithoutExtension() + "_temp"
                                           + juce::String::toHexString (juce::Random::getSystemRandom().nextInt())
                                           + target.getFileExtension());
    const int fd = ::open (temp.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);

    if (fd < 0)
        return false;

    const auto* utf8 = text.toRawUTF8();
    const bool written = writeAll (fd, utf8, text.getNumBytesAsUTF8()) && ::fsync (fd) == 0;
    const bool closed = ::close (fd) == 0;

    if (! written || ! closed || std::rename (temp.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
    {
        ::unlink (temp.getFullPathName().toRawUTF8());
        return false;
    }

    return true;
}

// The settings file is untrusted: the framework's parser expands entity declarations without
// limit and recurses once per nesting level.
std::unique_ptr<juce::XmlElement> parseSettings (const juce::File& file)
{
    if (! file.existsAsFile() || file.getSize() > maxFileBytes)
        return nullptr;

    juce::MemoryBlock bytes;

    if (! file.loadFileAsData (bytes))
        return nullptr;

    const auto* text = static_cast<const char*> (bytes.getData());
    const auto size = bytes.getSize();

    if (xmlHasDtdOrEntityDeclaration (text, size) || xmlElementOpenings (text, size) > maxXmlElementOpenings
        || ! isWellFormedUtf8 (text, size) || xmlHasUnexpectedMarkup (text, size))
        return nullptr;

    auto xml = juce::parseXML (juce::String::fromUTF8 (text, (int) size));

    if (xml == nullptr || ! xml->hasTagName ("PROPERTIES"))
        return nullptr;

    return xml;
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
    juce::StringPairArray values;

    if (auto xml = parseSettings (getFile()))
    {
        for (auto* e : xml->getChildWithTagNameIterator ("VALUE"))
        {
            const auto name = e->getStringAttribute ("name");

            if (name.isEmpty())
                continue;

            // Entries holding XML are another program's; this product writes none and passes over
            // them rather than re-serialising markup from an untrusted file.
            if (e->getFirstChildElement() == nullptr)
                values.set (name, e->getStringAttribute ("val"));
        }
    }

    return values;
}

bool write (const juce::String& key, const juce::String& value)
{
    auto values = read();
    values.set (key, value);

    // The framework's properties format, so the file stays readable by its own reader.
    juce::XmlElement doc ("PROPERTIES");

    for (int i = 0; i < values.size(); ++i)
    {
        auto* e = doc.createNewChildElement ("VALUE");
        e->setAttribute ("name", values.getAllKeys()[i]);
        e->setAttribute ("val", values.getAllValues()[i]);
    }

    return replaceFileAtomically (getFile(), doc.toString());
}

int getIntValue (const juce::String& key, int defaultValue)
{
    const auto values = read();

    if (! values.containsKey (key))
        return defaultValue;

    return values[key].getIntValue();
}
} // namespace GlobalSettings
