#include "e2e/HostFixture.h"

// HOLD's FFTW is the plug-in's own copy: a bundle's library neither needs the system's FFTW nor
// imports or exports one FFTW symbol (nor one of the names that lead into its copy), so that no
// other FFTW in the host's process can stand in for it, or it for them. The dynamic section and the
// dynamic symbols are what the loader binds by; readelf lists both.

namespace
{
struct BundleLibrary
{
    const char* format;
    juce::File bundle;
    const char* entryPoint; // an export it must have, so that an empty listing cannot pass
};

juce::String readElf (const juce::File& library)
{
    juce::ChildProcess readelf;
    const juce::StringArray command { ZEFT_READELF, "--wide", "--dynamic", "--dyn-syms", library.getFullPathName() };

    if (! readelf.start (command))
        return {};

    const auto output = readelf.readAllProcessOutput();
    return readelf.getExitCode() == 0 ? output : juce::String();
}

TEST (BundleSymbols, NeitherBundleNeedsImportsOrExportsAnyFftw)
{
    for (const auto& b : { BundleLibrary { "VST3", vst3Bundle(), "GetPluginFactory" },
                           BundleLibrary { "LV2", lv2Bundle(), "lv2_descriptor" } })
    {
        const auto libraries = b.bundle.findChildFiles (juce::File::findFiles, true, "*.so");
        ASSERT_EQ (libraries.size(), 1) << b.format << " bundle " << b.bundle.getFullPathName();

        const auto listing = readElf (libraries.getFirst());
        ASSERT_TRUE (listing.contains ("Symbol table '.dynsym'") && listing.contains (b.entryPoint))
            << b.format << ": " << listing;

        for (const auto& line : juce::StringArray::fromLines (listing))
        {
            EXPECT_FALSE (line.containsIgnoreCase ("fftw")) << b.format << ": " << line;
            EXPECT_FALSE (line.contains ("zeft_fft_")) << b.format << ": " << line;
        }
    }
}
} // namespace
