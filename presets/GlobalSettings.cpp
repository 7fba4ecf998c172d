#include "presets/GlobalSettings.h"

#include "core/PluginConstants.h"
#include "presets/AtomicFile.h"
#include "presets/InstanceLock.h"
#include "presets/PresetBank.h"
#include "presets/SafeXml.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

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
bool passesGuards (const char* text, size_t size)
{
    return ! xmlHasDtdOrEntityDeclaration (text, size) && xmlElementOpenings (text, size) <= maxXmlElementOpenings
           && isWellFormedUtf8 (text, size) && ! xmlHasUnexpectedMarkup (text, size);
}

// Bytes that are not UTF-8 become U+FFFD, one for each byte that starts no valid sequence.
void repairUtf8 (juce::MemoryBlock& bytes)
{
    const auto* text = static_cast<const unsigned char*> (bytes.getData());
    const auto size = bytes.getSize();
    juce::MemoryOutputStream out;

    for (size_t i = 0; i < size;)
    {
        const auto lead = text[i];
        const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;

        if (length <= size - i && isWellFormedUtf8 (reinterpret_cast<const char*> (text + i), length))
        {
            out.write (text + i, length);
            i += length;
        }
        else
        {
            out.write ("\xEF\xBF\xBD", 3);
            ++i;
        }
    }

    bytes = out.getMemoryBlock();
}

// Only the entities the format itself needs; anything else would ask the parser for a DTD.
bool usesOnlyPlainEntities (const juce::String& text)
{
    for (int at = text.indexOfChar ('&'); at >= 0; at = text.indexOfChar (at + 1, '&'))
    {
        const auto rest = text.substring (at + 1, at + 6);

        if (! (rest.startsWith ("amp;") || rest.startsWith ("lt;") || rest.startsWith ("gt;")
               || rest.startsWith ("quot;") || rest.startsWith ("apos;") || rest.startsWith ("#")))
            return false;
    }

    return true;
}

// What can still be read from a file the whole-document reader refused: every VALUE element of a
// properties document that reads on its own, its bytes that are not text made U+FFFD. An entry
// that holds XML is another program's and is not taken (the backup keeps it).
juce::StringPairArray salvageEntries (juce::MemoryBlock bytes)
{
    juce::StringPairArray values (false);
    repairUtf8 (bytes);
    const auto text = juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) bytes.getSize());
    const auto properties = text.indexOf ("<PROPERTIES");

    if (properties < 0)
        return values;

    for (int start = text.indexOf (properties, "<VALUE"); start >= 0; start = text.indexOf (start + 1, "<VALUE"))
    {
        const auto end = text.indexOf (start, "/>");

        if (end < 0)
            break;

        const auto element = text.substring (start, end + 2);
        const auto utf8 = element.toRawUTF8();
        const auto size = element.getNumBytesAsUTF8();

        if (element.containsChar ('<') && element.lastIndexOfChar ('<') != 0)
            continue;

        if (! passesGuards (utf8, size) || ! usesOnlyPlainEntities (element))
            continue;

        const auto xml = juce::parseXML (element);

        if (xml == nullptr || ! xml->hasTagName ("VALUE"))
            continue;

        const auto name = xml->getStringAttribute ("name");

        // A repeated key reads as its last entry, as the framework's own reader takes it.
        if (name.isNotEmpty())
            values.set (name, xml->getStringAttribute ("val"));
    }

    return values;
}

Parsed parseBytes (juce::MemoryBlock bytes, std::unique_ptr<juce::XmlElement>& xml)
{
    xml.reset();

    if (! blankOutComments (bytes))
        return Parsed::refused;

    const auto* text = static_cast<const char*> (bytes.getData());
    const auto size = bytes.getSize();

    if (! passesGuards (text, size))
        return Parsed::refused;

    xml = juce::parseXML (juce::String::fromUTF8 (text, (int) size));

    if (xml == nullptr || ! xml->hasTagName ("PROPERTIES"))
    {
        xml.reset();
        return Parsed::refused;
    }

    return Parsed::readable;
}

// `bytes` holds the file when it is a regular file no larger than the cap.
Parsed parseSettings (const juce::File& file, std::unique_ptr<juce::XmlElement>& xml, juce::MemoryBlock& bytes,
                      CappedReadResult& readResult)
{
    xml.reset();
    bytes.reset();
    readResult = readRegularFileCapped (file, maxFileBytes, bytes);

    if (readResult == CappedReadResult::missing || (readResult == CappedReadResult::ok && bytes.isEmpty()))
        return Parsed::absent;

    if (readResult != CappedReadResult::ok)
        return Parsed::refused;

    return parseBytes (bytes, xml);
}

juce::StringPairArray entriesOf (const juce::XmlElement& doc)
{
    // Keys compare exactly, as the framework's properties file compares them.
    juce::StringPairArray values (false);

    for (auto* e : doc.getChildWithTagNameIterator ("VALUE"))
    {
        const auto name = e->getStringAttribute ("name");

        // Entries holding XML are another program's; this product reads none of them (a write
        // keeps them).
        if (name.isNotEmpty() && e->getFirstChildElement() == nullptr)
            values.set (name, e->getStringAttribute ("val"));
    }

    return values;
}

void setEntry (juce::XmlElement& doc, const juce::String& key, const juce::String& value)
{
    // Only the entries of this key change; every other element stays, in its place.
    juce::XmlElement* entry = nullptr;

    for (auto* e = doc.getFirstChildElement(); e != nullptr;)
    {
        auto* next = e->getNextElement();

        if (e->hasTagName ("VALUE") && e->getStringAttribute ("name") == key)
        {
            if (entry == nullptr && value.isNotEmpty())
                entry = e;
            else
                doc.removeChildElement (e, true);
        }

        e = next;
    }

    if (value.isEmpty())
        return;

    if (entry == nullptr)
    {
        entry = doc.createNewChildElement ("VALUE");
        entry->setAttribute ("name", key);
    }

    entry->deleteAllChildElements();
    entry->setAttribute ("val", value);
}

// The lock every instance in every process takes around a change: flock on a hidden file of its
// own beside the settings file (the settings file itself is replaced by each write, so it cannot
// carry the lock).
juce::File lockFileOf (const juce::File& settings)
{
    return settings.getParentDirectory().getChildFile ("." + settings.getFileName() + ".lock");
}

// Plain values only: a thread-local object with a destructor would keep the library loaded in a
// host that unloads it while its threads live on.
struct FailureHere
{
    GlobalSettings::Failure::Kind kind;
    int error;
};

thread_local FailureHere lastFailureHere {};

bool failWith (GlobalSettings::Failure::Kind kind, int error = 0)
{
    lastFailureHere = { kind, error };
    return false;
}

// The framework makes a folder's missing parents one mkdir at a time and fails when one of them
// appeared meanwhile: two instances making their first change at once would see a failed save.
// Each try gets at least one level further, since whoever made that level made it for both.
bool makeFolder (const juce::File& folder)
{
    for (int attempt = 0; attempt < 16 && ! folder.isDirectory(); ++attempt)
        folder.createDirectory();

    return folder.isDirectory();
}

std::mutex noticeLock;
juce::String pendingNotice;

// Keeps the damaged file under a name of its own beside it: a hard link, so the settings path is
// never without a file, or a rename where the file system has no links. Never replaces an earlier
// backup. The backup's file name, or empty when none could be made.
juce::String keepAsBackup (const juce::File& damaged)
{
    const auto base = damaged.getFullPathName() + ".unreadable";

    for (int n = 1; n <= 100; ++n)
    {
        const auto backup = n == 1 ? base : base + "-" + juce::String (n);

        if (::link (damaged.getFullPathName().toRawUTF8(), backup.toRawUTF8()) == 0)
            return juce::File (backup).getFileName();

        if (errno == EEXIST)
            continue;

        if (renameNoReplace (damaged, juce::File (backup)))
            return juce::File (backup).getFileName();

        if (! juce::File (backup).exists())
            return {};
    }

    return {};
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
    std::unique_ptr<juce::XmlElement> xml;
    juce::MemoryBlock bytes;
    CappedReadResult readResult {};

    switch (parseSettings (getFile(), xml, bytes, readResult))
    {
        case Parsed::readable: return entriesOf (*xml);
        case Parsed::refused:
            return readResult == CappedReadResult::ok ? salvageEntries (bytes) : juce::StringPairArray (false);
        case Parsed::absent: break;
    }

    return juce::StringPairArray (false);
}

bool modify (const Change& change)
{
    // Whatever fails below without saying why is a file that could not be written.
    using Kind = Failure::Kind;
    lastFailureHere = { Kind::notWritten, 0 };
    const auto file = getFile();
    const auto target = resolveWriteTarget (file);

    if (! makeFolder (target.getParentDirectory()))
        return false;

    const InstanceLock lock (lockFileOf (file), file.getParentDirectory());

    if (lock.state() == InstanceLock::State::busy)
        return failWith (Kind::busy);

    if (! lock.isHeld())
        return failWith (Kind::noLock, lock.error());

    // Read inside the lock: what another process saved a moment ago is kept.
    std::unique_ptr<juce::XmlElement> doc;
    juce::MemoryBlock bytes;
    CappedReadResult readResult {};
    const auto parsed = parseSettings (file, doc, bytes, readResult);
    bool damaged = false;

    if (parsed == Parsed::refused)
    {
        // Only a file whose content is damaged is set aside: a folder, a FIFO or a device where
        // the file belongs is not ours to move, and a file this user may not read is not damaged.
        if (readResult != CappedReadResult::ok && readResult != CappedReadResult::tooLarge)
            return false;

        damaged = true;
        doc = std::make_unique<juce::XmlElement> ("PROPERTIES");

        if (readResult == CappedReadResult::ok)
        {
            const auto salvaged = salvageEntries (bytes);

            // Made directly: an entry with an empty value is kept as read, where setEntry would
            // take an empty value for a removal.
            for (const auto& key : salvaged.getAllKeys())
            {
                auto* entry = doc->createNewChildElement ("VALUE");
                entry->setAttribute ("name", key);
                entry->setAttribute ("val", salvaged[key]);
            }
        }
    }

    if (doc == nullptr)
        doc = std::make_unique<juce::XmlElement> ("PROPERTIES");

    juce::StringPairArray changed (false);

    if (! change (entriesOf (*doc), changed))
        return true;

    for (const auto& key : changed.getAllKeys())
        setEntry (*doc, key, changed[key]);

    makeStorable (*doc);

    // The framework's properties format, so the file stays readable by its own reader; never
    // larger than this reader accepts.
    const auto text = doc->toString();

    if (text.getNumBytesAsUTF8() > maxFileBytes)
        return false;

    juce::String backup;

    if (damaged && (backup = keepAsBackup (target)).isEmpty())
        return false;

    if (! replaceFileAtomically (file, text.toRawUTF8(), text.getNumBytesAsUTF8()))
        return false;

    if (damaged)
    {
        const std::lock_guard<std::mutex> guard (noticeLock);
        pendingNotice =
            "The settings file could not be read (it was damaged, or holds bytes that are not text). It is kept as \""
            + backup + "\" beside a new one, which holds every setting that could be read from it.";
    }

    return true;
}

bool write (const juce::String& key, const juce::String& value)
{
    return modify (
        [&] (const juce::StringPairArray&, juce::StringPairArray& changed)
        {
        changed.set (key, value);
        return true;
    });
}

int getIntValue (const juce::String& key, int defaultValue)
{
    const auto values = read();

    if (! values.containsKey (key))
        return defaultValue;

    return values[key].getIntValue();
}

Failure lastFailure()
{
    Failure failure;
    failure.kind = lastFailureHere.kind;
    failure.error = lastFailureHere.error;

    // The settings' lock is always its lock file's: the folder only stands in for it.
    if (failure.kind == Failure::Kind::noLock)
        failure.file = lockFileOf (getFile());

    return failure;
}

bool lockIsFree()
{
    const auto file = getFile();
    return InstanceLock (lockFileOf (file), file.getParentDirectory(), 0).state() != InstanceLock::State::busy;
}

juce::String takeRecoveryNotice()
{
    const std::lock_guard<std::mutex> guard (noticeLock);
    return std::exchange (pendingNotice, {});
}
} // namespace GlobalSettings
