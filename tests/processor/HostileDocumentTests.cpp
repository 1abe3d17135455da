#include "common/TempHome.h"
#include "processor/HostileDocuments.h"
#include "processor/ZelCore.h"

namespace
{
/** A processor with its parameters, name and path set away from the defaults, and a way to
    tell that none of them moved. */
class HostileDocumentTest : public TempHomeTest
{
protected:
    HostileDocumentTest()
    {
        temp.defaultPresetsFolder().getChildFile ("mine").createDirectory();
        core = std::make_unique<ZelCore>();
    }

    void setKnownState()
    {
        // Values as the parameters hold them (the two switches round theirs to 0 or 1).
        int i = 0;
        known.clear();
        for (auto* parameter : core->getParameters())
        {
            parameter->setValueNotifyingHost ((float) (++i % 7) / 8.0f);
            known.push_back (parameter->getValue());
        }

        core->setCurrentPresetName ("Before");
        core->setCurrentPresetPath ("/presets/Before.halvane");
    }

    void expectKnownState()
    {
        std::size_t i = 0;
        for (auto* parameter : core->getParameters())
            EXPECT_EQ (parameter->getValue(), known.at (i++)) << parameter->getName (100);

        EXPECT_EQ (core->getCurrentPresetName(), "Before");
        EXPECT_EQ (core->getCurrentPresetPath(), "/presets/Before.halvane");
    }

    float stereo() { return core->getParams().idMap["stereo"]->get(); }

    std::unique_ptr<ZelCore> core;
    std::vector<float> known;
};
} // namespace

TEST_F (HostileDocumentTest, HostStatesThatAreNotOursAreRefusedAndChangeNothing)
{
    const juce::MemoryBlock good (hostile::goodDocument().toRawUTF8(), hostile::goodDocument().getNumBytesAsUTF8());

    struct Case { std::string what; juce::MemoryBlock block; };
    std::vector<Case> cases;

    for (const auto& content : hostile::contentCases())
        cases.push_back ({ content.what, hostile::wrapped (content.bytes) });

    // The length field claims more than 2 GB (JUCE reads it as a negative int), or the magic
    // number is wrong, or the block is shorter than its own header.
    cases.push_back ({ "declared length 0xfffffff0", hostile::wrapped (good, 0xfffffff0u) });
    cases.push_back ({ "not the host wrapping", good });
    cases.push_back ({ "header only", juce::MemoryBlock (hostile::wrapped (good).getData(), 8) });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        setKnownState();
        EXPECT_FALSE (core->applyStateInformation (c.block.getData(), (int) c.block.getSize()));
        expectKnownState();

        // The host's entry point refuses the same way.
        core->setStateInformation (c.block.getData(), (int) c.block.getSize());
        expectKnownState();
    }

    // The wrapping itself is sound: the good document is taken, also when its length field
    // claims more than is there (the bytes present decide).
    for (const auto declared : { (juce::uint32) good.getSize() + 1, 0x7fffffffu })
    {
        setKnownState();
        const auto block = hostile::wrapped (good, declared);
        EXPECT_TRUE (core->applyStateInformation (block.getData(), (int) block.getSize()));
        EXPECT_EQ (stereo(), 0.125f);
        EXPECT_EQ (core->getCurrentPresetName(), "Good");
    }
}

TEST_F (HostileDocumentTest, PresetFilesThatAreNotOursAreRefusedAndChangeNothing)
{
    const auto folder = temp.home().getChildFile ("hostile");
    folder.createDirectory();

    for (const auto& content : hostile::contentCases())
    {
        SCOPED_TRACE (content.what);
        const auto file = folder.getChildFile (juce::String (content.what).replaceCharacters (" ,", "__") + ".halvane");
        ASSERT_TRUE (hostile::write (file, content.bytes));

        setKnownState();
        EXPECT_FALSE (core->loadPresetFile (file.getFullPathName()));
        core->loadPreset (file.getFullPathName());
        expectKnownState();
    }

    for (const auto kind : hostile::specialKinds)
    {
        SCOPED_TRACE (hostile::describe (kind));
        const auto file = folder.getChildFile (juce::String ("special ") + hostile::describe (kind) + ".halvane");
        ASSERT_TRUE (hostile::create (kind, file));

        hostile::PipeWatch watch (file);
        setKnownState();
        core->loadPreset (file.getFullPathName());
        EXPECT_FALSE (watch.hadToUnblock()) << "the load blocked on the pipe";
        expectKnownState();
    }

    // A link to a good preset is a good preset.
    const auto good = folder.getChildFile ("Good.halvane");
    good.replaceWithText (hostile::goodDocument());
    const auto link = folder.getChildFile ("Linked.halvane");
    ASSERT_TRUE (good.createSymbolicLink (link, false));
    setKnownState();
    EXPECT_TRUE (core->loadPresetFile (link.getFullPathName()));
    EXPECT_EQ (stereo(), 0.125f);
    EXPECT_EQ (core->getCurrentPresetName(), "Linked");
}

TEST (DocumentReaderTest, TextChecks)
{
    using DocumentReader::Status;
    struct Case { const char* what; juce::String text; Status expected; };

    const Case cases[] = {
        { "declaration after blank lines", "\r\n  <?xml version=\"1.0\"?><zel/>", Status::ok },
        { "comment and CDATA", "<zel><!-- <a> --><![CDATA[<b>]]></zel>", Status::ok },
        { "second declaration", "<?xml version=\"1.0\"?><zel><?xml version=\"1.0\"?>x</zel>", Status::unsupportedMarkup },
        { "entity declaration", "<zel><!ENTITY e \"x\"></zel>", Status::unsupportedMarkup },
        { "closing tags do not count", "<zel>" + hostile::repeated ("</a>", 1000) + "</zel>", Status::ok },
        { "character references", "<zel a=\"&#x41;&#66;&amp;\"/>", Status::ok },
        { "character reference cut off by the end", "<zel a=\"0.&#xef", Status::notXml },
        { "character reference without ';'", "<zel a=\"&#65\"/>" + hostile::repeated (" ", 20), Status::notXml },
        // Bytes as a host state delivers them: a sequence cut short by the end of the text.
        { "UTF-8 cut short at the end", juce::String::fromUTF8 ("<zel/><!--\xe0", 11), Status::notXml },
    };

    for (const auto& c : cases)
        EXPECT_EQ (DocumentReader::checkText (c.text), c.expected) << c.what;

    struct Bytes { const char* what; std::string bytes; bool valid; };
    const Bytes encodings[] = {
        { "ASCII", "<zel/>", true },
        { "two, three and four bytes", "\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb9", true },
        { "three-byte lead at the end", "ab\xe2", false },
        { "four-byte lead, two continuations", "\xf0\x9f\x8e", false },
        { "stray continuation", "a\x80", false },
        { "five-byte lead", "\xfa\x80\x80\x80\x80", false },
        { "overlong two-byte lead", "\xc0\xaf", false },
        { "zero byte inside", std::string ("a\0b", 3), true },
    };

    for (const auto& e : encodings)
        EXPECT_EQ (DocumentReader::isValidUtf8 (e.bytes.data(), e.bytes.size()), e.valid) << e.what;
}

TEST (DocumentReaderTest, NumbersReadAsJuceReadsThemWithoutItsExponentOverflow)
{
    // Ordinary texts read exactly as juce::String::getDoubleValue reads them.
    for (auto* text : { "0.4944218695163727", " -2", "+1.5e2", "loud", "", "7.", ".5", "1e-3", "0x10", "2.7", "1e400" })
        EXPECT_EQ (DocumentReader::readNumber (text), juce::String (text).getDoubleValue()) << text;

    struct Case { const char* text; double expected; };
    const Case absurd[] = { { "1e30999999999", std::numeric_limits<double>::infinity() },
                            { "-1e+000030999999999", -std::numeric_limits<double>::infinity() },
                            { "1e-30999999999", 0.0 },
                            { "0.5e99999999999x", std::numeric_limits<double>::infinity() } };

    for (const auto& c : absurd)
        EXPECT_EQ (DocumentReader::readNumber (c.text), c.expected) << c.text;
}

TEST_F (HostileDocumentTest, TheDeepestAcceptedDocumentParsesOnASmallThreadStack)
{
    // As many '<' as the reader lets through, all nested: the worst case it can hand the
    // parser. A host may call setStateInformation on a thread with a small stack.
    const int levels = DocumentReader::maxMarkupCount;
    const auto text = "<zel>" + hostile::repeated ("<a>", levels - 1) + hostile::repeated ("</a>", levels - 1) + "</zel>";
    ASSERT_EQ (DocumentReader::checkText (text), DocumentReader::Status::ok);
    ASSERT_EQ (DocumentReader::checkText ("<x>" + text), DocumentReader::Status::tooDeep);

    struct Parser : juce::Thread
    {
        explicit Parser (const juce::String& t) : juce::Thread ("small stack", 512 * 1024), text (t) {}
        void run() override { parsed = DocumentReader::parseText (text, "zel").ok(); }
        juce::String text;
        std::atomic<bool> parsed { false };
    };

    Parser parser (text);
    ASSERT_TRUE (parser.startThread());
    ASSERT_TRUE (parser.waitForThreadToExit (60000));
    EXPECT_TRUE (parser.parsed);
}
