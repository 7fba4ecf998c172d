#include "presets/GlobalSettings.h"

#include "core/PluginConstants.h"
#include "presets/AtomicFile.h"
#include "presets/InstanceLock.h"
#include "presets/PlainXml.h"
#include "presets/PresetBank.h"
#include "presets/SafeXml.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
constexpr size_t maxFileBytes = maxUntrustedXmlBytes;

// A file larger than the cap is read no further than its document's end, and never more than
// this, for the entries that can still be saved from it.
constexpr size_t maxSalvageBytes = 8 * maxFileBytes;

// The keys this product reads. When what a damaged file still holds does not fit in a new file,
// the other programs' entries give way (its backup keeps them).
const char* const productKeys[] = { "favourites", "favourites_moving", "tooltip_on" };

// Keys whose values are lists of lines (the stars, the moves under way): from a value cut short
// or damaged, every line that still reads whole is taken.
const char* const lineListKeys[] = { "favourites", "favourites_moving" };

enum class Parsed
{
    absent,   // no file, or an empty one: nothing to keep
    readable, // parsed whole
    refused   // there, but not read completely: it must not be replaced by less
};

// Comments mean nothing to the framework's reader but are legal in a file it wrote or a user
// edited by hand; they are blanked out (same length) so that the guards below, which refuse every
// "<!" construct, judge only the markup. False for an unterminated comment.
bool blankOutComments (juce::MemoryBlock& bytes, size_t size)
{
    auto* text = static_cast<char*> (bytes.getData());
    const std::string_view all (text, size);

    for (auto i = all.find ("<!--"); i != std::string_view::npos; i = all.find ("<!--", i + 1))
    {
        const auto end = all.find ("-->", i + 4);

        if (end == std::string_view::npos)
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

    if (isWellFormedUtf8 (static_cast<const char*> (bytes.getData()), size))
        return;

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

juce::String repairedText (std::string_view bytes)
{
    juce::MemoryBlock block (bytes.data(), bytes.size());
    repairUtf8 (block);
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()), (int) block.getSize());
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

bool isXmlSpace (char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// One VALUE element that reads on its own, as the framework would read it: its name and value.
bool readWholeEntry (std::string_view element, juce::String& name, juce::String& value)
{
    // A zero byte would end the text early.
    if (element.find ('<', 1) != std::string_view::npos || element.find ('\0') != std::string_view::npos)
        return false;

    const auto text = repairedText (element);
    const auto utf8 = text.toRawUTF8();
    const auto size = text.getNumBytesAsUTF8();

    if (! passesGuards (utf8, size) || ! usesOnlyPlainEntities (text))
        return false;

    const auto xml = juce::parseXML (text);

    if (xml == nullptr || ! xml->hasTagName ("VALUE"))
        return false;

    name = xml->getStringAttribute ("name");
    value = xml->getStringAttribute ("val");
    return name.isNotEmpty();
}

// The lines of a line-list value that still read whole. `region` runs from just after the value's
// opening quote to where the next entry begins or the bytes end. The value ends properly at a
// quote followed by the element's end ("/>"); a line still open where the bytes stop was cut
// short, and a line that holds what the framework's writer never puts in a value as it is (a
// quote, a "<", a control character, an "&" that is no reference) was damaged: neither is taken.
juce::StringArray wholeLines (std::string_view region)
{
    juce::StringArray lines;
    std::string line;
    bool intact = true;
    bool closed = false;

    const auto endLine = [&]
    {
        if (intact && ! line.empty())
            lines.add (repairedText (line));

        line.clear();
        intact = true;
    };

    for (size_t i = 0; i < region.size();)
    {
        const auto c = region[i];

        if (c == '"')
        {
            auto k = i + 1;
            while (k < region.size() && isXmlSpace (region[k]))
                ++k;

            if (region.substr (k, 2) == "/>")
            {
                closed = true;
                break;
            }

            intact = false;
            ++i;
        }
        else if (c == '\n' || c == '\r')
        {
            endLine();
            ++i;
        }
        else if (c == '&')
        {
            juce::juce_wchar character = 0;
            size_t length = 0;

            if (! readXmlReference (region.substr (i), settingsLineReferences, character, length))
            {
                intact = false;
                ++i;
                continue;
            }

            i += length;

            if (character == '\n' || character == '\r')
                endLine();
            else
                line += juce::String::charToString (character).toStdString();
        }
        else
        {
            if ((unsigned char) c < 0x20 || c == '<')
                intact = false;

            line += c;
            ++i;
        }
    }

    if (closed)
        endLine();

    return lines;
}

// Where the value of a line-list entry begins, for an element that did not read whole: just after
// `val="` of `<VALUE name="..." val="` as the framework writes it, with `key` its name; npos when
// the element does not begin so or names no line-list key.
size_t lineListValueStart (std::string_view bytes, size_t element, juce::String& key)
{
    auto at = element + std::string_view ("<VALUE").size();
    const auto skipSpace = [&]
    {
        const auto before = at;
        while (at < bytes.size() && isXmlSpace (bytes[at]))
            ++at;
        return at > before;
    };

    if (! skipSpace() || bytes.substr (at, 6) != "name=\"")
        return std::string_view::npos;

    at += 6;
    const auto nameEnd = bytes.find ('"', at);

    if (nameEnd == std::string_view::npos)
        return std::string_view::npos;

    const auto name = bytes.substr (at, nameEnd - at);
    at = nameEnd + 1;

    if (! skipSpace() || bytes.substr (at, 5) != "val=\"")
        return std::string_view::npos;

    for (const auto* listKey : lineListKeys)
    {
        if (name == listKey)
        {
            key = listKey;
            return at + 5;
        }
    }

    return std::string_view::npos;
}

// What can still be read from a file the whole-document reader refused (damaged, cut short, or
// only the first part of one too large to read whole): every VALUE element of a properties
// document that reads on its own, its bytes that are not text made U+FFFD, and of a line-list
// entry that does not, every line that reads whole. An entry that holds XML is another program's
// and is not taken (the backup keeps it). A repeated key reads as its last entry, as the
// framework's own reader takes it.
juce::StringPairArray salvageEntries (std::string_view bytes)
{
    juce::StringPairArray values (false);
    const auto properties = bytes.find ("<PROPERTIES");

    if (properties == std::string_view::npos)
        return values;

    // Each search starts where the last one stopped, so hostile bytes cost one pass.
    auto closing = bytes.find ("</PROPERTIES", properties);

    for (auto start = bytes.find ("<VALUE", properties), next = start; start != std::string_view::npos; start = next)
    {
        next = bytes.find ("<VALUE", start + 1);
        const auto element = bytes.substr (start, bytes.find ('<', start + 1) - start);
        const auto close = element.find ("/>");
        juce::String name, value;

        if (close != std::string_view::npos && readWholeEntry (element.substr (0, close + 2), name, value))
        {
            values.set (name, value);
            continue;
        }

        const auto valueStart = lineListValueStart (bytes, start, name);

        if (valueStart == std::string_view::npos)
            continue;

        while (closing < valueStart)
            closing = bytes.find ("</PROPERTIES", closing + 1);

        const auto regionEnd = std::min ({ next, closing, bytes.size() });

        if (regionEnd < valueStart)
            continue;

        const auto lines = wholeLines (bytes.substr (valueStart, regionEnd - valueStart));

        if (! lines.isEmpty())
            values.set (name, lines.joinIntoString ("\n"));
    }

    return values;
}

juce::StringPairArray salvageEntries (const juce::MemoryBlock& bytes)
{
    return salvageEntries (std::string_view (static_cast<const char*> (bytes.getData()), bytes.getSize()));
}

Parsed parseBytes (const juce::MemoryBlock& read, std::unique_ptr<juce::XmlElement>& xml)
{
    xml.reset();

    // With a zero byte after the text, which ends it for the readers below as it ends a string.
    juce::MemoryBlock bytes;
    bytes.ensureSize (read.getSize() + 1);
    bytes.copyFrom (read.getData(), 0, read.getSize());
    bytes[read.getSize()] = 0;
    const auto size = read.getSize();

    if (! blankOutComments (bytes, size))
        return Parsed::refused;

    const auto* text = static_cast<const char*> (bytes.getData());

    if (! passesGuards (text, size))
        return Parsed::refused;

    // The writers' plain form in one pass (a long favourites value holds a reference per star,
    // which the framework's parser copies the value for); anything else through the framework.
    xml = parsePlainXml (text);

    if (xml == nullptr)
        xml = juce::parseXML (juce::String::fromUTF8 (text, (int) size));

    if (xml == nullptr || ! xml->hasTagName ("PROPERTIES"))
    {
        xml.reset();
        return Parsed::refused;
    }

    return Parsed::readable;
}

// What readRegularFileCapped gave for the file: `bytes` holds it when it is a regular file no
// larger than the cap, and afterwards the first part of one that is larger: up to its document's
// end, at most maxSalvageBytes.
Parsed parseReadSettings (const juce::File& file, std::unique_ptr<juce::XmlElement>& xml, juce::MemoryBlock& bytes,
                          CappedReadResult readResult)
{
    xml.reset();

    if (readResult == CappedReadResult::missing || (readResult == CappedReadResult::ok && bytes.isEmpty()))
        return Parsed::absent;

    if (readResult == CappedReadResult::tooLarge)
    {
        static constexpr std::string_view documentEnd = "</PROPERTIES>";
        size_t searched = 0;
        const auto reachedEnd = [&] (const char* data, size_t size)
        {
            const auto from = searched >= documentEnd.size() ? searched - documentEnd.size() : 0;
            searched = size;
            return std::string_view (data, size).find (documentEnd, from) != std::string_view::npos;
        };

        if (readRegularFilePrefix (file, maxSalvageBytes, bytes, reachedEnd) != CappedReadResult::ok)
            bytes.reset();
    }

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

// The bytes the last read parsed whole, and what they held: shared by the instances of the
// process, on whatever thread they read.
std::mutex lastReadLock;
juce::MemoryBlock lastReadBytes;
juce::StringPairArray lastReadValues (false);
std::unique_ptr<juce::XmlElement> lastReadDoc;

// The file read afresh, with its document (when `xml` is given) and its entries. The parse of the
// very same bytes as the last one parsed whole is taken again: the stars are read at every list,
// star and prune, and a long list costs milliseconds to check and parse.
Parsed readSettings (const juce::File& file, std::unique_ptr<juce::XmlElement>* xml, juce::MemoryBlock& bytes,
                     CappedReadResult& readResult, juce::StringPairArray& values)
{
    bytes.reset();
    readResult = readRegularFileCapped (file, maxFileBytes, bytes);

    if (readResult == CappedReadResult::ok && ! bytes.isEmpty())
    {
        const std::lock_guard<std::mutex> guard (lastReadLock);

        if (lastReadDoc != nullptr && bytes == lastReadBytes)
        {
            if (xml != nullptr)
                *xml = std::make_unique<juce::XmlElement> (*lastReadDoc);

            values = lastReadValues;
            return Parsed::readable;
        }
    }

    std::unique_ptr<juce::XmlElement> doc;
    const auto parsed = parseReadSettings (file, doc, bytes, readResult);

    if (parsed == Parsed::readable)
    {
        values = entriesOf (*doc);
        const std::lock_guard<std::mutex> guard (lastReadLock);
        lastReadBytes = bytes;
        lastReadValues = values;
        lastReadDoc = std::make_unique<juce::XmlElement> (*doc);
    }

    if (xml != nullptr)
        *xml = std::move (doc);

    return parsed;
}

bool holdsNoText (const juce::XmlElement& e)
{
    if (e.isTextElement())
        return false;

    for (auto* child = e.getFirstChildElement(); child != nullptr; child = child->getNextElement())
        if (! holdsNoText (*child))
            return false;

    return true;
}

// After a write: its bytes and the document they were written from, as the next read would parse
// them, so the read that follows every change (the lists shown again) does not parse the file it
// has just written. Only a document without text between its elements reads back exactly as it
// was (the reader drops text of spaces alone); every value in it is storable, and each escaped
// character reads back as itself.
void rememberWritten (const std::string& text, const juce::XmlElement& doc)
{
    if (! holdsNoText (doc))
        return;

    auto values = entriesOf (doc);
    auto copy = std::make_unique<juce::XmlElement> (doc);
    const std::lock_guard<std::mutex> guard (lastReadLock);
    lastReadBytes.replaceAll (text.data(), text.size());
    lastReadValues = std::move (values);
    lastReadDoc = std::move (copy);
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

// This file's backups beside it, by number: "<name>.unreadable" is 1, "<name>.unreadable-<n>" is n
// (written without leading zeros). Only regular files: nothing else of that name is ours.
std::map<juce::int64, std::string> backupsOf (const juce::File& damaged)
{
    std::map<juce::int64, std::string> found;
    const auto folder = damaged.getParentDirectory().getFullPathName().toStdString();
    const auto base = damaged.getFileName().toStdString() + ".unreadable";

    DIR* dir = ::opendir (folder.c_str());

    if (dir == nullptr)
        return found;

    while (const auto* entry = ::readdir (dir))
    {
        const std::string_view name (entry->d_name);

        if (name.substr (0, base.size()) != base)
            continue;

        const auto suffix = name.substr (base.size());
        juce::int64 number = 1;

        if (! suffix.empty())
        {
            const auto digits = suffix.substr (1);

            if (suffix[0] != '-' || digits.empty() || digits.size() > 15 || digits[0] == '0'
                || digits.find_first_not_of ("0123456789") != std::string_view::npos)
                continue;

            number = std::stoll (std::string (digits));

            if (number < 2)
                continue;
        }

        const auto path = folder + "/" + std::string (name);
        struct stat info
        {
        };

        if (::lstat (path.c_str(), &info) == 0 && S_ISREG (info.st_mode))
            found.emplace (number, path);
    }

    ::closedir (dir);
    return found;
}

// Keeps the damaged file under a name of its own beside it: a hard link, so the settings path is
// never without a file, or a rename where the file system has no links. Never replaces an earlier
// backup: each gets the next number after the newest. Only the newest maxBackups stay; the oldest
// go, so that damage found again and again never stops a change. The backup's file name, or empty
// when none could be made.
juce::String keepAsBackup (const juce::File& damaged)
{
    const auto base = damaged.getFullPathName() + ".unreadable";
    const auto earlier = backupsOf (damaged);
    auto n = earlier.empty() ? juce::int64 (1) : earlier.rbegin()->first + 1;
    juce::String made;

    for (int attempt = 0; attempt < 100 && made.isEmpty(); ++attempt, ++n)
    {
        const auto backup = n == 1 ? base : base + "-" + juce::String (n);

        if (::link (damaged.getFullPathName().toRawUTF8(), backup.toRawUTF8()) == 0)
        {
            made = backup;
            break;
        }

        if (errno == EEXIST)
            continue;

        if (renameNoReplace (damaged, juce::File (backup)))
        {
            made = backup;
            break;
        }

        if (! juce::File (backup).exists())
            return {};
    }

    if (made.isEmpty())
        return {};

    const auto madePath = made.toStdString();
    const auto kept = backupsOf (damaged);
    auto excess = (int) kept.size() - GlobalSettings::maxBackups;

    for (auto it = kept.begin(); excess > 0 && it != kept.end(); ++it)
    {
        if (it->second != madePath)
        {
            ::unlink (it->second.c_str());
            --excess;
        }
    }

    return juce::File (made).getFileName();
}

// A damaged file's entries as the new file starts from. What does not fit in a file of the cap
// leaves the other programs' entries, the largest first; their backup keeps them.
void keepOnlyWhatFits (juce::XmlElement& doc, const juce::StringPairArray& changed)
{
    const auto isKept = [&] (const juce::String& key)
    {
        return changed.containsKey (key)
               || std::any_of (std::begin (productKeys), std::end (productKeys),
                               [&] (const char* own) { return key == own; });
    };

    for (auto size = plainXmlDocumentText (doc).size(); size > maxFileBytes;)
    {
        std::vector<std::pair<size_t, juce::XmlElement*>> others;

        for (auto* e : doc.getChildWithTagNameIterator ("VALUE"))
            if (! isKept (e->getStringAttribute ("name")))
                others.emplace_back (e->toString (juce::XmlElement::TextFormat().withoutHeader()).getNumBytesAsUTF8(),
                                     e);

        if (others.empty())
            return;

        std::sort (others.begin(), others.end(), [] (const auto& a, const auto& b) { return a.first > b.first; });
        size_t dropped = 0;

        for (const auto& [bytes, e] : others)
        {
            if (dropped >= size - maxFileBytes)
                break;

            dropped += bytes;
            doc.removeChildElement (e, true);
        }

        size = plainXmlDocumentText (doc).size();
    }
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
    juce::MemoryBlock bytes;
    CappedReadResult readResult {};
    juce::StringPairArray values (false);

    switch (readSettings (getFile(), nullptr, bytes, readResult, values))
    {
        case Parsed::readable: return values;
        case Parsed::refused: return salvageEntries (bytes);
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
    juce::StringPairArray entries (false);
    const auto parsed = readSettings (file, &doc, bytes, readResult, entries);
    bool damaged = false;

    if (parsed == Parsed::refused)
    {
        // Only a file whose content is damaged is set aside: a folder, a FIFO or a device where
        // the file belongs is not ours to move, and a file this user may not read is not damaged.
        if (readResult != CappedReadResult::ok && readResult != CappedReadResult::tooLarge)
            return false;

        damaged = true;
        doc = std::make_unique<juce::XmlElement> ("PROPERTIES");

        const auto salvaged = salvageEntries (bytes);

        // Made directly: an entry with an empty value is kept as read, where setEntry would take
        // an empty value for a removal.
        for (const auto& key : salvaged.getAllKeys())
        {
            auto* entry = doc->createNewChildElement ("VALUE");
            entry->setAttribute ("name", key);
            entry->setAttribute ("val", salvaged[key]);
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

    if (damaged)
        keepOnlyWhatFits (*doc, changed);

    // The framework's properties format, so the file stays readable by its own reader; never
    // larger than this reader accepts.
    const auto text = plainXmlDocumentText (*doc);

    if (text.size() > maxFileBytes)
        return false;

    juce::String backup;

    if (damaged && (backup = keepAsBackup (target)).isEmpty())
        return false;

    if (! replaceFileAtomically (file, text.data(), text.size()))
        return failWith (Kind::notWritten, lastAtomicWriteError());

    rememberWritten (text, *doc);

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
    else if (failure.kind == Failure::Kind::notWritten)
        failure.file = resolveWriteTarget (getFile());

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
