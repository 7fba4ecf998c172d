// libFuzzer target: the bank index and its search over a bank that holds a file of anybody's
// making. The scan walks the raw bytes of folder and file names, reads every preset file and
// folds its name, folder, description and tags into search keys; the search matches those keys
// byte by byte. The hover line reads the same file again through the guarded reader.
//
// Input: a query line, a folder-name line, a file-name line, then the file's bytes. Names keep
// whatever bytes they hold (a file system takes any but "/" and zero); the query is text, as the
// search field only ever holds valid text.
#include "FuzzSupport.h"

#include "bank/BankIndex.h"
#include "bank/BankSearch.h"
#include "browser/VTBankBrowser.h"
#include "core/text/TextCharacters.h"
#include "presets/PresetFile.h"
#include "presets/PresetState.h"
#include "presets/SafeXml.h"
#include "presets/SearchFolding.h"

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
juce::File bankRoot;
std::string rootPath;

// The bytes up to the next newline (or the end), and the position after it.
std::string takeLine (const char*& p, const char* end)
{
    const auto* start = p;
    while (p < end && *p != '\n')
        ++p;
    std::string line (start, p);
    if (p < end)
        ++p;
    return line;
}

// A single path component of the given bytes, short enough for any file system.
std::string asName (std::string bytes, size_t maxLength)
{
    for (auto& c : bytes)
        if (c == '/' || c == 0)
            c = '_';
    if (bytes.size() > maxLength)
        bytes.resize (maxLength);
    if (bytes.empty() || bytes == "." || bytes == "..")
        bytes = "_";
    return bytes;
}

bool writeRaw (const std::string& path, const char* data, size_t size)
{
    const int fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = true;
    for (size_t done = 0; ok && done < size;)
    {
        const auto n = ::write (fd, data + done, size - done);
        ok = n > 0;
        done += ok ? (size_t) n : 0;
    }
    return ::close (fd) == 0 && ok;
}

void checkIndex (const BankIndex& index)
{
    for (size_t i = 0; i < index.entries.size(); ++i)
    {
        const auto& e = index.entries[i];
        FUZZ_CHECK (index.find (e.path) == &e);
        FUZZ_CHECK (juce::CharPointer_UTF8::isValidString (e.path.toRawUTF8(), (int) e.path.getNumBytesAsUTF8()));
        FUZZ_CHECK (e.wasRead());
        FUZZ_CHECK (e.foldedTags.size() == e.tags.size());
        FUZZ_CHECK (foldForSearch (e.searchText) == e.searchText);
        // In the order of the paths' composed forms.
        if (i > 0)
            FUZZ_CHECK (compareNaturalIgnoringCase (
                            textchars::composeCanonically (index.entries[i - 1].path.substring (rootPath.size())),
                            textchars::composeCanonically (e.path.substring (rootPath.size())))
                        <= 0);
    }
}

// The byte-wise search answers as the shared word match does, entry by entry, also when the
// rows are capped.
void checkSearch (const BankIndex& index, const juce::StringArray& words)
{
    const auto all = searchBankIndex (index, words, {});
    const auto capped = searchBankIndex (index, words, {}, 1);
    int matches = 0;
    for (const auto& e : index.entries)
    {
        const bool wanted = entryMatchesWords (e, words);
        matches += wanted ? 1 : 0;
        FUZZ_CHECK (all.paths.contains (e.path) == wanted);
    }
    FUZZ_CHECK (all.matchCount == matches && all.paths.size() == matches);
    FUZZ_CHECK (capped.matchCount == matches && capped.paths.size() == juce::jmin (1, matches));
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    initialiseFuzzProcess();
    bankRoot = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("FuzzBank");
    bankRoot.createDirectory();
    rootPath = bankRoot.getFullPathName().toStdString();

    // A second preset beside the input's, so a search has something to tell it from.
    PresetState other;
    other.name = "Fixed";
    other.note = "A steady neighbour";
    other.tags = { "Warm", "Dark" };
    const auto fixed = bankRoot.getChildFile ("Steady/Fixed.ZEFTPreset");
    FUZZ_CHECK (fixed.getParentDirectory().createDirectory());
    FUZZ_CHECK (writePresetFile (fixed, other, nullptr));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto* p = reinterpret_cast<const char*> (data);
    const auto* end = p + size;
    const auto queryBytes = takeLine (p, end);
    const auto folderBytes = takeLine (p, end);
    const auto nameBytes = takeLine (p, end);

    if (! isWellFormedUtf8 (queryBytes.data(), queryBytes.size()) || queryBytes.find ('\0') != std::string::npos)
        return 0;
    const auto query = juce::String::fromUTF8 (queryBytes.c_str(), (int) queryBytes.size());

    // An empty folder line puts the file in the bank root.
    const auto folder = folderBytes.empty() ? rootPath : rootPath + "/" + asName (folderBytes, 200);
    const auto file = folder + "/" + asName (nameBytes, 200) + ".ZEFTPreset";
    if (file == rootPath + "/Steady/Fixed.ZEFTPreset")
        return 0;
    if (folder != rootPath)
        ::mkdir (folder.c_str(), 0755);
    FUZZ_CHECK (writeRaw (file, p, (size_t) (end - p)));

    BankIndex index;
    FUZZ_CHECK (buildIndex (bankRoot, {}, index, nullptr));
    checkIndex (index);
    // The walk without an index is the one the message thread makes after its own changes: the
    // two must agree, or every pass would report the browser's own change as one from outside.
    FUZZ_CHECK (bankFingerprint (bankRoot) == index.fingerprint);

    // A second pass reuses what the first read and ends with the same index.
    BankIndex again;
    FUZZ_CHECK (buildIndex (bankRoot, {}, again, &index));
    FUZZ_CHECK (again.fingerprint == index.fingerprint && again.entries.size() == index.entries.size());
    for (size_t i = 0; i < index.entries.size(); ++i)
    {
        const auto& a = index.entries[i];
        const auto& b = again.entries[i];
        FUZZ_CHECK (a.path == b.path && a.searchText == b.searchText && a.tags == b.tags
                    && a.description == b.description && a.flags == b.flags);
    }

    checkSearch (index, splitSearchQuery (query));

    for (const auto& e : index.entries)
    {
        // Every word of a preset's own name finds it (a word that starts with "#" asks for a tag).
        const auto name = juce::File (e.path).getFileNameWithoutExtension();
        juce::StringArray nameWords;
        for (const auto& word : splitSearchQuery (name))
            if (! word.startsWithChar ('#'))
                nameWords.add (word);
        FUZZ_CHECK (entryMatchesWords (e, nameWords));
        checkSearch (index, nameWords);

        // The hover line reads the file again and says what the index says.
        PresetState state;
        const bool ok = readPresetFile (juce::File (e.path), state);
        FUZZ_CHECK (ok == e.readOk());
        if (ok)
        {
            FUZZ_CHECK (state.tags == e.tags && state.note == e.description);
            (void) VTBankBrowser::presetDetailsText (state.tags, state.note);

            juce::StringArray tagWords;
            for (const auto& tag : e.foldedTags)
                if (tag.isNotEmpty() && ! tag.containsAnyOf (" \t\r\n"))
                    tagWords.add ("#" + tag);
            FUZZ_CHECK (entryMatchesWords (e, tagWords));
            checkSearch (index, tagWords);
        }
    }

    ::unlink (file.c_str());
    if (folder != rootPath)
        ::rmdir (folder.c_str());
    return 0;
}
