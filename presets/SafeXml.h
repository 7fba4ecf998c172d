#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <functional>
#include <memory>

// Reading a file that comes from outside (a preset, the Default, the settings file, a factory
// preset, a file the bank scan finds). Opening a FIFO blocks until a writer appears and a device
// such as /dev/zero never ends, so only a regular file is opened (a link is followed only to one)
// and never more than `cap` bytes are read.
enum class CappedReadResult
{
    ok,             // `out` holds the whole file
    missing,        // nothing at the path (or a dangling link)
    notRegularFile, // a folder, FIFO, socket or device
    tooLarge,       // larger than the cap
    unreadable      // no permission, or an error while reading
};

CappedReadResult readRegularFileCapped (const juce::File& file, size_t cap, juce::MemoryBlock& out);

// The first bytes of a regular file, for what can still be used of one larger than a reader's cap:
// reads up to the end of the file, `limit` bytes, or the first chunk after which `enough` (given
// every byte so far) says nothing further is needed. ok: `out` holds what was read; otherwise as
// readRegularFileCapped (never tooLarge).
CappedReadResult readRegularFilePrefix (const juce::File& file, size_t limit, juce::MemoryBlock& out,
                                        const std::function<bool (const char*, size_t)>& enough);

// True when the path names a regular file (a link is followed).
bool isRegularFile (const juce::File& file);

// Guards for XML that comes from outside: preset files and the host's saved state. The
// framework's parser recurses once per nesting level and expands DTD entities without limit, so
// hostile text must be refused before it reaches the parser.

// Deepest element nesting of the text, as a cheap pre-check before parsing. "<" followed by "/"
// closes, "<" followed by anything but "!", "?" or "/" opens (the parser also opens elements
// whose names start with a digit, "_" or a space), and "/>" closes.
int xmlNestingDepth (const char* text, int length);

// Every "<" that is not a closing tag: never fewer than the elements the parser can open, so it
// bounds the parser's recursion whatever the text does to the depth count above.
int xmlElementOpenings (const char* text, size_t length);

// The framework's UTF-8 decoder trusts each lead byte's count of continuation bytes and steps over
// them unread, so a sequence cut short at the end of the text walks past the end of the string.
// Text from outside is refused unless every sequence is complete and well-formed: no overlong
// form, no encoded surrogate (ED A0..BF) and nothing above U+10FFFF. The framework writes such
// characters back as numeric references ("&#55296;") that no reader accepts, so a text let in
// here could never be read again once saved.
bool isWellFormedUtf8 (const char* text, size_t length);

// The same rule for text already in memory, for what a writer is about to store: U+0000,
// surrogates and code points above U+10FFFF become U+FFFD (file names on disk may decode to them).
juce::String storableText (const juce::String& text);

// storableText over every attribute value and text of an element tree, in place.
void makeStorable (juce::XmlElement& xml);

// True when the text holds a document type declaration or an entity declaration (any case).
bool xmlHasDtdOrEntityDeclaration (const char* text, size_t length);

// True when the text holds markup this product's writers never produce and the framework's
// parser mishandles: a processing instruction after the leading XML declaration, any "<!"
// construct (comments, CDATA, declarations), or a numeric character reference that is malformed
// or names no valid character (0, a surrogate, beyond U+10FFFF).
bool xmlHasUnexpectedMarkup (const char* text, size_t length);

constexpr int maxXmlNestingDepth = 64;
constexpr int maxXmlElementOpenings = 1024;
constexpr size_t maxUntrustedXmlBytes = 1024 * 1024;

// Text in the writers' plain form is read in one pass however many references it holds (see
// PlainXml.h). Other text goes to the framework's parser, which takes the square of a value's
// length in references (a third of a second for 170,000): beyond this many it is refused. No
// writer of this product or of the framework produces such text; a hand-edited preset holds far
// fewer.
constexpr size_t maxReferencesOutsidePlainForm = 16384;

// The one way untrusted XML in the framework's binary wrapper ("VC2!", a 32-bit length, the text
// and a zero byte) is parsed. Returns nothing when the data is empty or larger than
// maxUntrustedXmlBytes, nests deeper than maxXmlNestingDepth, opens more than
// maxXmlElementOpenings elements, declares a DTD or an entity, is not in the wrapper, or is not
// well-formed, or when text outside the plain form holds more than maxReferencesOutsidePlainForm
// "&". The checks run over all the bytes, the wrapper's header and final zero included.
std::unique_ptr<juce::XmlElement> parseUntrustedWrappedXml (const void* data, size_t size);

// A number read from outside text, as the framework's getDoubleValue reads it, except that an
// exponent with more than eight significant digits (which overflows the framework's int) gives
// an infinity or 0 as its sign asks, without reaching that code.
double readNumberSafely (const juce::String& text);

// A stored number is usable as a parameter value only when it is finite as a float too (it rounds
// to a finite float):
// "1e39" is a finite double but an infinite float.
bool isFiniteAsFloat (double value) noexcept;
