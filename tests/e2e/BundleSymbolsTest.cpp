#include "e2e/HostFixture.h"

#include <set>

// What a bundle's library defines in its dynamic symbol table is what the loader lets every other
// module of the host's process bind to, and interpose on. So each bundle defines exactly its
// format's entry points. HOLD's FFTW is the plug-in's own copy: the library neither needs the
// system's FFTW nor imports one FFTW symbol (nor one of the names that lead into its copy), so that
// no other FFTW in the host's process can stand in for it. readelf lists the dynamic section and
// the dynamic symbols, which is what the loader binds by.

namespace
{
struct BundleLibrary
{
    const char* format;
    juce::File bundle;
    std::set<juce::String> entryPoints;
};

std::vector<BundleLibrary> bundleLibraries()
{
    return { { "VST3", vst3Bundle(), { "GetPluginFactory", "ModuleEntry", "ModuleExit" } },
             { "LV2", lv2Bundle(), { "lv2_descriptor", "lv2ui_descriptor" } } };
}

juce::File libraryOf (const BundleLibrary& b)
{
    const auto libraries = b.bundle.findChildFiles (juce::File::findFiles, true, "*.so");
    return libraries.size() == 1 ? libraries.getFirst() : juce::File();
}

juce::String readElf (const juce::File& library)
{
    juce::ChildProcess readelf;
    const juce::StringArray command { ZEFT_READELF, "--wide", "--dynamic", "--dyn-syms", library.getFullPathName() };

    if (! readelf.start (command))
        return {};

    const auto output = readelf.readAllProcessOutput();
    return readelf.getExitCode() == 0 ? output : juce::String();
}

// The names a symbol table line defines for other modules: a symbol with a section (not UND) and a
// binding other than LOCAL. readelf --wide's columns: Num: Value Size Type Bind Vis Ndx Name.
std::set<juce::String> definedDynamicSymbols (const juce::String& listing)
{
    std::set<juce::String> names;
    bool inDynsym = false;

    for (const auto& line : juce::StringArray::fromLines (listing))
    {
        if (line.startsWith ("Symbol table"))
            inDynsym = line.contains ("'.dynsym'");

        auto columns = juce::StringArray::fromTokens (line, " \t", "");
        columns.removeEmptyStrings();

        const auto number = columns[0].upToLastOccurrenceOf (":", false, false);

        if (! inDynsym || columns.size() < 8 || ! columns[0].endsWithChar (':') || number.isEmpty()
            || ! number.containsOnly ("0123456789"))
            continue;

        if (columns[6] != "UND" && columns[4] != "LOCAL")
            names.insert (columns[7].upToFirstOccurrenceOf ("@", false, false));
    }

    return names;
}

juce::String joined (const std::set<juce::String>& names)
{
    juce::StringArray list;

    for (const auto& n : names)
        list.add (n);

    return list.joinIntoString (" ");
}

TEST (BundleSymbols, EachBundleDefinesExactlyItsEntryPoints)
{
    for (const auto& b : bundleLibraries())
    {
        const auto library = libraryOf (b);
        ASSERT_TRUE (library.existsAsFile()) << b.format << " bundle " << b.bundle.getFullPathName();

        const auto listing = readElf (library);
        ASSERT_TRUE (listing.contains ("Symbol table '.dynsym'")) << b.format << ": " << listing;

        EXPECT_EQ (joined (definedDynamicSymbols (listing)), joined (b.entryPoints)) << b.format;
    }
}

TEST (BundleSymbols, NeitherBundleNeedsOrImportsAnyFftw)
{
    for (const auto& b : bundleLibraries())
    {
        const auto listing = readElf (libraryOf (b));
        ASSERT_TRUE (listing.contains ("Symbol table '.dynsym'")) << b.format << ": " << listing;

        for (const auto& line : juce::StringArray::fromLines (listing))
        {
            EXPECT_FALSE (line.containsIgnoreCase ("fftw")) << b.format << ": " << line;
            EXPECT_FALSE (line.contains ("zeft_fft_")) << b.format << ": " << line;
        }
    }
}
} // namespace
