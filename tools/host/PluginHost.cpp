/*
 * Loads VST3 and LV2 plug-in bundles through the framework's format manager, sets their parameters
 * by ID, renders audio buffers through them in blocks, reads and writes WAV files, and reads or
 * replaces the plug-in's own XML state inside a host state blob. `describe` keeps only the types
 * that a bundle itself declares, checked against the VST3 factory's audio module classes or the
 * LV2 manifest's URIs, and `load` creates the first of them. `render` sets the precision, prepares
 * the plug-in, runs `processBlocks` and releases the plug-in. The state functions turn the host
 * state into text, scan it for base-64 runs and look inside each decoded run for a wrapped
 * document tagged ZEFT.
 */
#include "host/PluginHost.h"

#include "host/Vst3FactoryRaw.h"

#include <cmath>
#include <cstring>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace zefthost
{
namespace
{
// Searches each `*-linux` folder under Contents for `<bundle name>.so` and returns the first that
// exists, in the order `findChildFiles` lists the folders. If none exists it returns a default
// File, which callers detect with `existsAsFile`.
juce::File vst3ModuleFile (const juce::File& bundle)
{
    const auto contents = bundle.getChildFile ("Contents");

    for (const auto& dir : contents.findChildFiles (juce::File::findDirectories, false, "*-linux"))
    {
        auto module = dir.getChildFile (bundle.getFileNameWithoutExtension() + ".so");

        if (module.existsAsFile())
            return module;
    }

    return {};
}

bool isLv2 (const juce::File& bundle)
{
    return bundle.hasFileExtension ("lv2");
}

// Runs the audio through the plug-in in place, in chunks of `blockSize` samples. The last chunk
// may be shorter: 1000 samples at a block size of 256 give blocks of 256, 256, 256 and 232.
void processBlocks (juce::AudioPluginInstance& instance, juce::AudioBuffer<float>& audio, int blockSize,
                    bool doublePrecision, bool bypassed)
{
    const auto channels = audio.getNumChannels();
    const auto total = audio.getNumSamples();
    const auto pluginChannels = juce::jmax (instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels());
    // The work buffer is as wide as either the audio or the plug-in, so a plug-in with more
    // channels than the audio still gets a buffer for every channel. Only the audio's own channels
    // are copied back.
    const auto bufferChannels = juce::jmax (channels, pluginChannels);

    juce::MidiBuffer midi;
    juce::AudioBuffer<float> floatBlock (bufferChannels, blockSize);
    juce::AudioBuffer<double> doubleBlock (bufferChannels, blockSize);

    for (int start = 0; start < total; start += blockSize)
    {
        const auto n = juce::jmin (blockSize, total - start);

        if (doublePrecision)
        {
            // Resizing with avoidReallocating keeps the allocation made before the loop. The clear
            // then zeroes the extra channels and any samples left over from the previous block.
            doubleBlock.setSize (bufferChannels, n, false, false, true);
            doubleBlock.clear();

            // The double-precision path converts each sample by hand on the way in and on the way
            // out.
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < n; ++i)
                    doubleBlock.setSample (c, i, (double) audio.getSample (c, start + i));

            if (bypassed)
                instance.processBlockBypassed (doubleBlock, midi);
            else
                instance.processBlock (doubleBlock, midi);

            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < n; ++i)
                    audio.setSample (c, start + i, (float) doubleBlock.getSample (c, i));
        }
        else
        {
            floatBlock.setSize (bufferChannels, n, false, false, true);
            floatBlock.clear();

            for (int c = 0; c < channels; ++c)
                floatBlock.copyFrom (c, 0, audio, c, start, n);

            if (bypassed)
                instance.processBlockBypassed (floatBlock, midi);
            else
                instance.processBlock (floatBlock, midi);

            for (int c = 0; c < channels; ++c)
                audio.copyFrom (c, start, floatBlock, c, 0, n);
        }

        // The MIDI buffer starts every block empty, so MIDI that the plug-in writes in one block
        // is not fed back to it as input in the next block.
        midi.clear();
    }
}
} // namespace

// Appends one entry per factory class to `classes` without clearing the vector first. On failure
// `error` is set and false is returned.
bool readVst3FactoryClasses (const juce::File& bundle, std::vector<FactoryClass>& classes, juce::String& error)
{
    const auto module = vst3ModuleFile (bundle);

    if (! module.existsAsFile())
    {
        error = "no module for this machine inside " + bundle.getFullPathName();
        return false;
    }

    std::vector<detail::RawClass> raw;
    std::string message;

    if (! detail::readFactory (module.getFullPathName().toStdString(), raw, message))
    {
        error = message;
        return false;
    }

    for (const auto& r : raw)
        classes.push_back ({ r.name, r.vendor, r.version, r.category, r.subCategories });

    return true;
}

juce::StringArray lv2PluginUrisIn (const juce::File& bundle)
{
    // The manifest names each plug-in as a subject "<uri>" followed by "a lv2:Plugin".
    const auto text = bundle.getChildFile ("manifest.ttl").loadFileAsString();
    // A manifest that is missing or empty gives no text and therefore no URIs.
    juce::StringArray uris;

    // Each `lv2:Plugin` counts only when the word before it, after trailing whitespace is trimmed,
    // is a lone `a`. The URI is then the last `<...>` before that word. For example, `<p> a
    // lv2:Plugin` gives `p`.
    for (int at = text.indexOf ("lv2:Plugin"); at >= 0; at = text.indexOf (at + 1, "lv2:Plugin"))
    {
        const auto before = text.substring (0, at).trimEnd();

        if (! before.endsWith (" a") && ! before.endsWith ("\ta") && ! before.endsWith ("\na"))
            continue;

        const auto close = before.lastIndexOfChar ('>');
        const auto open = before.substring (0, close).lastIndexOfChar ('<');

        // A match with no bracketed subject before it is skipped. A URI already collected is not
        // added twice.
        if (open >= 0 && close > open)
            uris.addIfNotAlreadyThere (before.substring (open + 1, close));
    }

    return uris;
}

// Registers VST3 and then LV2. `describe` visits the formats in this order.
Host::Host()
{
    formats.addFormat (new juce::VST3PluginFormat());
    formats.addFormat (new juce::LV2PluginFormat());
}

// Returns copies of the matching descriptions. `error` is set when the bundle is missing or when
// no type survives the filtering, and it is left untouched on success.
juce::OwnedArray<juce::PluginDescription> Host::describe (const juce::File& bundle, juce::String& error)
{
    juce::OwnedArray<juce::PluginDescription> types;

    if (! bundle.exists())
    {
        error = "no bundle at " + bundle.getFullPathName();
        return types;
    }

    for (auto* format : formats.getFormats())
    {
        // The file extension alone decides which format handles the bundle, so each bundle goes
        // through exactly one of the two branches.
        if (isLv2 (bundle) && format->getName() == "LV2")
        {
            // LV2 plug-ins are found by URI: scan the folder that holds the bundle.
            const auto uris = format->searchPathsForPlugins (
                juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), false, false);

            // lilv reports every LV2 plug-in installed on the machine, whatever folder it was
            // asked about: only the URIs that this bundle's manifest declares are its own.
            const auto own = lv2PluginUrisIn (bundle);

            // Only URIs from this bundle's manifest are expanded into types. Each description is
            // then checked once more against those URIs.
            for (const auto& uri : uris)
            {
                if (! own.contains (uri))
                    continue;

                juce::OwnedArray<juce::PluginDescription> found;
                format->findAllTypesForFile (found, uri);

                for (auto* d : found)
                    if (own.contains (d->fileOrIdentifier))
                        types.add (new juce::PluginDescription (*d));
            }
        }
        else if (! isLv2 (bundle) && format->getName() == "VST3")
        {
            // The audio processor component, by the name its own factory gives that class.
            std::vector<FactoryClass> classes;
            juce::String factoryError;
            juce::StringArray processorNames;

            // If the factory cannot be read, `processorNames` stays empty and no VST3 type is
            // kept. The caller then gets the generic "no plug-in found" message rather than
            // `factoryError`.
            if (readVst3FactoryClasses (bundle, classes, factoryError))
                for (const auto& c : classes)
                    if (c.category == "Audio Module Class")
                        processorNames.add (c.name);

            juce::OwnedArray<juce::PluginDescription> found;
            format->findAllTypesForFile (found, bundle.getFullPathName());

            for (auto* d : found)
                if (processorNames.contains (d->name) && juce::File (d->fileOrIdentifier) == bundle)
                    types.add (new juce::PluginDescription (*d));
        }
    }

    if (types.isEmpty())
        error = "no plug-in found in " + bundle.getFullPathName();

    return types;
}

std::unique_ptr<juce::AudioPluginInstance> Host::load (const juce::File& bundle, double sampleRate, int blockSize,
                                                       juce::String& error)
{
    auto types = describe (bundle, error);

    if (types.isEmpty())
        return nullptr;

    // Only the first matching type is instantiated. `createPluginInstance` may fill `error`
    // itself, and a generic message is supplied only when it leaves `error` empty.
    auto instance = formats.createPluginInstance (*types[0], sampleRate, blockSize, error);

    if (instance == nullptr && error.isEmpty())
        error = "the plug-in could not be created";

    return instance;
}

// Returns an empty ID for parameters that are not hosted parameters. Such parameters can then only
// be found by name in `findParameter`.
juce::String parameterIdOf (juce::AudioProcessorParameter& parameter)
{
    if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (&parameter))
        return hosted->getParameterID();

    return {};
}

juce::String vst3ParameterIdFor (const juce::String& id)
{
    // The framework's VST 3 wrapper publishes a hash of the string ID, with the sign bit cleared.
    return juce::String ((juce::int64) ((juce::uint32) id.hashCode() & 0x7fffffffu));
}

bool parameterHasId (juce::AudioProcessorParameter& parameter, const juce::String& id)
{
    const auto hostId = parameterIdOf (parameter);

    // Accepts the plain ID or its VST 3 hashed form. For example, ID `gain` also matches
    // `plugin#gain` or `urn:x:gain` through the suffix checks below.
    if (hostId == id || hostId == vst3ParameterIdFor (id))
        return true;

    // LV2 names a parameter by a URI that ends in its ID.
    return hostId.endsWith (":" + id) || hostId.endsWith ("#" + id) || hostId.endsWith ("/" + id);
}

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const juce::String& id)
{
    // Every parameter is tried by ID before any is tried by name, so an ID match always wins over
    // a name match on an earlier parameter.
    for (auto* parameter : instance.getParameters())
        if (parameterHasId (*parameter, id))
            return parameter;

    // LV2 ports carry symbols; fall back to the name a host shows.
    for (auto* parameter : instance.getParameters())
        if (parameter->getName (256) == id)
            return parameter;

    return nullptr;
}

bool setParameter (juce::AudioPluginInstance& instance, const juce::String& id, const juce::String& value,
                   juce::String& error)
{
    auto* parameter = findParameter (instance, id);

    if (parameter == nullptr)
    {
        error = "no parameter " + id;
        return false;
    }

    const auto text = value.trim();
    const auto steps = parameter->getNumSteps();
    // Only unsigned digit strings count, so "-1" or "1.5" goes through the plug-in's own text
    // parsing.
    const bool looksLikeInteger = text.containsOnly ("0123456789") && text.isNotEmpty();

    // A plain index for a choice: the plug-in's own text parsing only knows the choice texts.
    if (parameter->isDiscrete() && ! parameter->isBoolean() && looksLikeInteger && steps > 1 && steps < 1000)
    {
        // The index is clamped and spread evenly over the normalised range. With 4 steps, "2"
        // gives 2/3 ≈ 0.667, and "9" is clamped to 3, which gives 1.0.
        const auto index = juce::jlimit (0, steps - 1, text.getIntValue());
        parameter->setValueNotifyingHost ((float) index / (float) (steps - 1));
        return true;
    }

    // Once the parameter is found, the function reports success whatever value the text parses to.
    parameter->setValueNotifyingHost (parameter->getValueForText (text));
    return true;
}

bool applyAssignments (juce::AudioPluginInstance& instance, const juce::StringArray& assignments, juce::String& error)
{
    // Assignments are applied in order and stop at the first failure. Earlier assignments stay
    // applied.
    for (const auto& assignment : assignments)
    {
        // The split is at the first '=', so "mode=a=b" sets `mode` to "a=b", and "gain=" passes an
        // empty value on. "gain" with no '=' and "=3" with no ID are both rejected.
        const auto id = assignment.upToFirstOccurrenceOf ("=", false, false);
        const auto value = assignment.fromFirstOccurrenceOf ("=", false, false);

        if (id.isEmpty() || ! assignment.contains ("="))
        {
            error = "expected ID=VALUE, got " + assignment;
            return false;
        }

        if (! setParameter (instance, id, value, error))
            return false;
    }

    return true;
}

// Asks for one input bus and one output bus, both with the standard channel set for `channels`.
// Returns whether the plug-in accepted that layout.
bool setMatchingLayout (juce::AudioPluginInstance& instance, int channels)
{
    const auto set = juce::AudioChannelSet::canonicalChannelSet (channels);
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    return instance.setBusesLayout (layout);
}

// Finds the module the same way `readVst3FactoryClasses` does and passes the rest of the work to
// `detail::probeRestarts`, copying its message into `error` on failure.
bool probeVst3Restarts (const juce::File& bundle, double sampleRate, int blocks, double holdDeadlineSeconds,
                        detail::RestartProbeResult& result, juce::String& error)
{
    const auto module = vst3ModuleFile (bundle);

    if (! module.existsAsFile())
    {
        error = "no module for this machine inside " + bundle.getFullPathName();
        return false;
    }

    std::string message;

    if (! detail::probeRestarts (module.getFullPathName().toStdString(), sampleRate, blocks, holdDeadlineSeconds,
                                 result, message))
    {
        error = message;
        return false;
    }

    return true;
}

// Processes `audio` in place. The options are checked before anything on the plug-in changes, and
// once they pass, the function always returns true.
bool render (juce::AudioPluginInstance& instance, juce::AudioBuffer<float>& audio, double sampleRate,
             const RenderOptions& options, juce::String& error)
{
    if (options.blockSize < 1)
    {
        error = "block size must be at least 1";
        return false;
    }

    if (options.doublePrecision)
    {
        if (! instance.supportsDoublePrecisionProcessing())
        {
            error = "the plug-in does not process in double precision";
            return false;
        }

        instance.setProcessingPrecision (juce::AudioProcessor::doublePrecision);
    }
    else
    {
        instance.setProcessingPrecision (juce::AudioProcessor::singlePrecision);
    }

    // Non-realtime mode is set before `prepareToPlay` so the plug-in already knows it while it
    // prepares.
    instance.setNonRealtime (true);
    // The plug-in tells a latency change later, from its message thread; rendering needs none.
    instance.prepareToPlay (sampleRate, options.blockSize);
    processBlocks (instance, audio, options.blockSize, options.doublePrecision, options.bypassedCallback);
    instance.releaseResources();
    return true;
}

// Sizes `audio` to the file's channel count and full length and reads every sample into it.
// `sampleRate` is written only on success.
bool readWav (const juce::File& file, juce::AudioBuffer<float>& audio, double& sampleRate, juce::String& error)
{
    juce::WavAudioFormat wav;
    auto stream = file.createInputStream();

    if (stream == nullptr)
    {
        error = "cannot open " + file.getFullPathName();
        return false;
    }

    // Once the stream is released, the reader owns it.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream.release(), true));

    if (reader == nullptr)
    {
        error = file.getFullPathName() + " is not a WAV file";
        return false;
    }

    audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, (int) reader->lengthInSamples, 0, true, true);
    sampleRate = reader->sampleRate;
    return true;
}

bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, juce::String& error)
{
    // The old file is deleted so that the new output stream starts from an empty file.
    file.deleteFile();
    auto stream = file.createOutputStream();

    if (stream == nullptr)
    {
        error = "cannot write " + file.getFullPathName();
        return false;
    }

    juce::WavAudioFormat wav;
    // 32-bit float keeps every sample exactly, so renders can be compared bit for bit.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, (unsigned int) audio.getNumChannels(), 32, {}, 0));

    // If no writer is created, `stream` still owns the output stream and frees it.
    if (writer == nullptr)
    {
        error = "cannot write a WAV file at " + file.getFullPathName();
        return false;
    }

    // The writer now owns the stream, so the smart pointer must let go of it to avoid a second
    // delete.
    stream.release();
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

juce::AudioBuffer<float> makeDemoSignal (double sampleRate, double seconds)
{
    // Builds a stereo test signal of `sampleRate * seconds` samples, for example 96000 samples at
    // 48000 Hz for 2 s.
    const auto length = (int) std::lround (sampleRate * seconds);
    juce::AudioBuffer<float> audio (2, length);
    const double notes[] = { 220.0, 277.18, 329.63, 440.0, 329.63, 277.18 };
    // Each note lasts a quarter second, so the six pitches repeat every 1.5 s, which is 12000
    // samples per note at 48000 Hz.
    const auto noteLength = (int) (sampleRate * 0.25);

    for (int i = 0; i < length; ++i)
    {
        const auto t = i / sampleRate;
        // The phase derivative 2000 - 1800·t/seconds makes the sweep fall from 2000 Hz at the
        // start to 200 Hz at the end.
        const auto sweepPhase = juce::MathConstants<double>::twoPi * (2000.0 * t - 900.0 * t * t / seconds);
        const auto sweep = 0.25 * std::sin (sweepPhase);

        const auto note = notes[(i / noteLength) % 6];
        const auto inNote = (i % noteLength) / sampleRate;
        // The envelope restarts on each note and decays to exp(-1.5), about 0.22, by the note's
        // end.
        const auto pluck = 0.25 * std::exp (-6.0 * inNote) * std::sin (juce::MathConstants<double>::twoPi * note * t);

        audio.setSample (0, i, (float) (sweep + pluck));
        // The right channel gets a quieter sweep, so the two channels differ. Each sample peaks at
        // no more than 0.5.
        audio.setSample (1, i, (float) (0.8 * sweep + pluck));
    }

    return audio;
}

namespace
{
// Where the plug-in's own wrapped document sits inside a block: offset and length, or -1.
std::pair<int, int> findPluginDocument (const juce::MemoryBlock& block)
{
    // Scans every offset for the "VC2!" marker followed by a four-byte little-endian length. The
    // span is taken only where that parses as XML tagged ZEFT, and otherwise the scan goes on.
    const auto* bytes = static_cast<const char*> (block.getData());

    for (size_t i = 0; i + 8 <= block.getSize(); ++i)
    {
        if (std::memcmp (bytes + i, "VC2!", 4) != 0)
            continue;

        const auto length = (int) juce::ByteOrder::littleEndianInt (bytes + i + 4);
        auto xml = juce::AudioProcessor::getXmlFromBinary (bytes + i, (int) (block.getSize() - i));

        // The length field counts the text only; the zero byte after it belongs to the document,
        // so a replacement must take it too.
        if (xml != nullptr && xml->hasTagName ("ZEFT"))
        {
            const auto end = i + 8 + (size_t) length;
            // For example, a length field of 100 with a zero byte after the text gives a span of 8
            // + 100 + 1 = 109.
            return { (int) i, 8 + length + (end < block.getSize() && bytes[end] == 0 ? 1 : 0) };
        }
    }

    return { -1, 0 };
}

// Calls `visit` with each run of the host text that looks like the framework's base-64 form
// ("<size>.<characters>") and decodes; stops when it returns true.
bool forEachEncodedRun (const juce::String& text, const std::function<bool (int, int, const juce::MemoryBlock&)>& visit)
{
    for (int start = 0; start < text.length(); ++start)
    {
        // A run must begin at the first digit of a number, so the same run is never tried again
        // from one of its later digits.
        if (! juce::CharacterFunctions::isDigit (text[start])
            || (start > 0 && juce::CharacterFunctions::isDigit (text[start - 1])))
            continue;

        int end = start;
        while (end < text.length()
               && (juce::CharacterFunctions::isLetterOrDigit (text[end]) || text[end] == '.' || text[end] == '+'
                   || text[end] == '/'))
            ++end;

        juce::MemoryBlock decoded;

        // Runs of 8 characters or fewer are skipped. `start` and `end` are character indices into
        // `text`, with `end` exclusive.
        if (end - start > 8 && decoded.fromBase64Encoding (text.substring (start, end)) && visit (start, end, decoded))
            return true;

        // The loop's increment then moves past the run's end, so runs never overlap.
        start = end;
    }

    return false;
}

// VST 3 states are a wrapped XML document of their own; LV2 states are plain Turtle text.
juce::String hostText (const juce::MemoryBlock& hostState, bool& wrapped)
{
    // A blob that parses as the framework's binary XML is treated as wrapped and rendered as XML
    // text. Anything else is read as raw text.
    if (auto outer = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
    {
        wrapped = true;
        return outer->toString();
    }

    wrapped = false;
    return hostState.toString();
}
} // namespace

// Returns the first ZEFT document found in any decoded run, or null when no run holds one.
std::unique_ptr<juce::XmlElement> extractPluginStateXml (const juce::MemoryBlock& hostState)
{
    bool wrapped = false;
    std::unique_ptr<juce::XmlElement> found;

    forEachEncodedRun (hostText (hostState, wrapped),
                       [&] (int, int, const juce::MemoryBlock& decoded)
                       {
        const auto [offset, length] = findPluginDocument (decoded);

        if (offset >= 0)
            found =
                juce::AudioProcessor::getXmlFromBinary (static_cast<const char*> (decoded.getData()) + offset, length);

        return found != nullptr;
    });

    return found;
}

juce::MemoryBlock withPluginStateXml (const juce::MemoryBlock& hostState, const juce::XmlElement& pluginXml)
{
    juce::MemoryBlock replacement;
    // `copyXmlToBinary` produces the same wrapped form that `findPluginDocument` measures, so the
    // new document replaces the old span byte for byte.
    juce::AudioProcessor::copyXmlToBinary (pluginXml, replacement);
    return withPluginStateBytes (hostState, replacement);
}

// Returns an empty block when no run holds a ZEFT document. Only the first run that holds one is
// rewritten.
juce::MemoryBlock withPluginStateBytes (const juce::MemoryBlock& hostState, const juce::MemoryBlock& replacement)
{
    bool wrapped = false;
    auto text = hostText (hostState, wrapped);
    juce::MemoryBlock result;

    forEachEncodedRun (text,
                       [&] (int start, int end, const juce::MemoryBlock& decoded)
                       {
        const auto [offset, length] = findPluginDocument (decoded);

        if (offset < 0)
            return false;

        juce::MemoryBlock edited;
        // The decoded run is rebuilt from three parts: the bytes before the old document, the
        // replacement, and the bytes after the old document.
        edited.append (decoded.getData(), (size_t) offset);
        edited.append (replacement.getData(), replacement.getSize());
        edited.append (static_cast<const char*> (decoded.getData()) + offset + length,
                       decoded.getSize() - (size_t) (offset + length));

        // Returning true right after this edit stops the scan, so positions shifted by the new run
        // length are never used.
        text = text.replaceSection (start, end - start, edited.toBase64Encoding());

        // A wrapped state is parsed back from the edited text and wrapped again. A plain-text
        // state keeps its UTF-8 bytes without a terminating zero.
        if (wrapped)
            juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (text), result);
        else
            result.replaceAll (text.toRawUTF8(), text.getNumBytesAsUTF8());

        return true;
    });

    return result;
}

juce::StringArray describeParameters (juce::AudioPluginInstance& instance)
{
    juce::StringArray lines;

    // Builds one tab-separated line per parameter: ID (empty when the parameter has none), name,
    // default value as text and current value as text.
    for (auto* parameter : instance.getParameters())
    {
        lines.add (parameterIdOf (*parameter) + "\t" + parameter->getName (256) + "\t"
                   + parameter->getText (parameter->getDefaultValue(), 256) + "\t"
                   + parameter->getText (parameter->getValue(), 256));
    }

    return lines;
}
} // namespace zefthost
