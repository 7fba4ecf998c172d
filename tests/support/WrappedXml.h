#pragma once

#include <juce_core/juce_core.h>

// XML text in the framework's binary wrapper ("VC2!", length, text, zero byte), built by hand so
// that tests can wrap text the framework's own writer never would (declarations, broken markup).
inline juce::MemoryBlock wrapXmlText (const juce::String& xmlText)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    out.writeInt ((int) xmlText.getNumBytesAsUTF8() + 1);
    out << xmlText;
    out.writeByte (0);
    return block;
}
