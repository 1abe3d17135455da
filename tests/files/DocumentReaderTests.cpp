/*
 * Checks the stages a document passes on its way in: whether a path is a regular file, whether
 * bytes are UTF-8, whether text may go to the XML parser, and how numbers in it are read.
 * checkText is tested apart from parseText and parseFile, because its limits on size and markup
 * decide what the parser has to cope with. The limits come from DocumentReader's own constants, so
 * the tests follow when those change. Each limit is tried at its exact value and one step beyond.
 */
#include "common/TempHome.h"
#include "files/DocumentReader.h"
#include "processor/HostileDocuments.h"

#include <chrono>
#include <future>

TEST (DocumentReaderTest, TextChecks)
{
    using DocumentReader::Status;
    struct Case { const char* what; juce::String text; Status expected; };

    // checkText does not match tags: the row with 1000 unpaired "</a>" is still ok. The spaces
    // after "&#65" show that a reference without ';' is refused even when the text goes on. The
    // last row passes 11 bytes, 6 for "<zel/>", 4 for "<!--" and 1 for the lead byte, which would
    // need two more bytes after it.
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

    // bytes is a std::string so that its size travels with it: the last row is built with length
    // 3, as a plain literal would end at the zero and leave just "a". "\xc0\xaf" is refused
    // because it spells '/', which fits in one byte, in two.
    struct Bytes { const char* what; std::string bytes; bool valid; };
    const Bytes encodings[] = {
        { "ASCII", "<zel/>", true },
        { "two, three and four bytes", "\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb9", true },
        { "three-byte lead at the end", "ab\xe2", false },
        { "four-byte lead, two continuations", "\xf0\x9f\x8e", false },
        { "stray continuation", "a\x80", false },
        { "five-byte lead", "\xfa\x80\x80\x80\x80", false },
        { "overlong two-byte lead", "\xc0\xaf", false },
        { "four-byte lead beyond U+10FFFF", "\xf5\x80\x80\x80", false },
        { "zero byte inside", std::string ("a\0b", 3), true },
    };

    for (const auto& e : encodings)
        EXPECT_EQ (DocumentReader::isValidUtf8 (e.bytes.data(), e.bytes.size()), e.valid) << e.what;
}

// The ordinary texts must give exactly the same double, not a near one, so a value does not shift
// with the function that reads it. "1e400" belongs here: it is too big for a double, but its
// exponent still fits an int.
TEST (DocumentReaderTest, NumbersReadAsJuceReadsThemWithoutItsExponentOverflow)
{
    // Ordinary texts read exactly as juce::String::getDoubleValue reads them.
    for (auto* text : { "0.4944218695163727", " -2", "+1.5e2", "loud", "", "7.", ".5", "1e-3", "0x10", "2.7", "1e400" })
        EXPECT_EQ (DocumentReader::readNumber (text), juce::String (text).getDoubleValue()) << text;

    struct Case { const char* text; double expected; };
    // These exponents do not fit a 32-bit int, so the result goes to infinity or zero by the
    // exponent's sign, and the number's own sign is kept. Text after the number is ignored.
    // Leading zeros do not make an exponent large: "1e0000001" is 1e1, which is 10.
    const Case absurd[] = { { "1e30999999999", std::numeric_limits<double>::infinity() },
                            { "-1e+000030999999999", -std::numeric_limits<double>::infinity() },
                            { "1e-30999999999", 0.0 },
                            { "0.5e99999999999x", std::numeric_limits<double>::infinity() },
                            { "1e0000001", 10.0 } };

    for (const auto& c : absurd)
        EXPECT_EQ (DocumentReader::readNumber (c.text), c.expected) << c.text;
}

TEST (DocumentReaderTest, TheDeepestAcceptedDocumentParsesOnASmallThreadStack)
{
    // As many '<' as the reader lets through, all nested: the worst case it can hand the
    // parser. A host may call setStateInformation on a thread with a small stack.
    const int levels = DocumentReader::maxMarkupCount;
    // The root counts as one '<' and the nested tags as levels - 1, which makes exactly levels;
    // closing tags are not counted.
    const auto text = "<zel>" + hostile::repeated ("<a>", levels - 1) + hostile::repeated ("</a>", levels - 1) + "</zel>";
    ASSERT_EQ (DocumentReader::checkText (text), DocumentReader::Status::ok);
    // One more opening tag gives levels + 1, the first count that is refused.
    ASSERT_EQ (DocumentReader::checkText ("<x>" + text), DocumentReader::Status::tooDeep);

    // Parses on a stack of 512 KiB, where recursion that goes too deep would overflow and end the
    // test program.
    struct Parser : juce::Thread
    {
        explicit Parser (const juce::String& t) : juce::Thread ("small stack", 512 * 1024), text (t) {}
        void run() override { parsed = DocumentReader::parseText (text, "zel").ok(); }
        juce::String text;
        // Written on the parser thread and read by the test after the thread has ended. It starts
        // as false, so a run that stores no result fails.
        std::atomic<bool> parsed { false };
    };

    Parser parser (text);
    ASSERT_TRUE (parser.startThread());
    ASSERT_TRUE (parser.waitForThreadToExit (60000));
    EXPECT_TRUE (parser.parsed);
}

TEST (DocumentReaderTest, SizeLimitIsExact)
{
    // Whitespace inside the root: a document of exactly the limit, and one byte more.
    const auto document = [] (int bytes)
    {
        // The tags take 11 bytes, 5 for "<zel>" and 6 for "</zel>"; spaces fill the rest. A
        // document of 20 bytes has 9 spaces.
        return "<zel>" + hostile::repeated (" ", bytes - 11) + "</zel>";
    };

    // Proves the helper's arithmetic first, since the checks below mean nothing if it is off by
    // one.
    ASSERT_EQ (document (DocumentReader::maxDocumentBytes).getNumBytesAsUTF8(), (size_t) DocumentReader::maxDocumentBytes);
    EXPECT_EQ (DocumentReader::checkText (document (DocumentReader::maxDocumentBytes)), DocumentReader::Status::ok);
    EXPECT_EQ (DocumentReader::checkText (document (DocumentReader::maxDocumentBytes + 1)), DocumentReader::Status::tooLarge);

    TempHome temp;
    const auto file = temp.home().getChildFile ("limit.halvane");

    for (const auto& [bytes, expected] : { std::pair { DocumentReader::maxDocumentBytes, DocumentReader::Status::ok },
                                           std::pair { DocumentReader::maxDocumentBytes + 1, DocumentReader::Status::tooLarge } })
    {
        // The text is ASCII without line breaks, so the file holds exactly as many bytes as the
        // string and parseFile meets the same limit as checkText.
        ASSERT_TRUE (file.replaceWithText (document (bytes)));
        EXPECT_EQ (DocumentReader::parseFile (file, "zel").status, expected) << bytes;
    }
}

TEST (DocumentReaderTest, OnlyRegularFilesCountAsFilesAndNoneIsOpenedToTell)
{
    TempHome temp;
    const auto folder = temp.home();
    const auto regular = folder.getChildFile ("preset.halvane");
    ASSERT_TRUE (regular.replaceWithText ("<zel/>"));

    struct Case { juce::File file; bool regular; };
   #ifdef _WIN32
    // No pipes in Windows' file system, and links need a privilege programs lack by default.
    const Case cases[] = { { regular, true }, { folder, false }, { folder.getChildFile ("missing.halvane"), false } };
   #else
    const auto pipe = folder.getChildFile ("pipe.halvane");
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    const auto toZero = folder.getChildFile ("zero.halvane");
    // The device never runs out of bytes, so reading it to the end would not finish. The two links
    // show that the target decides: a link to a regular file counts, a link to a device does not.
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (toZero, true));
    const auto toRegular = folder.getChildFile ("link.halvane");
    ASSERT_TRUE (regular.createSymbolicLink (toRegular, true));

    const Case cases[] = { { regular, true }, { toRegular, true }, { pipe, false }, { toZero, false },
                           { folder, false }, { folder.getChildFile ("missing.halvane"), false } };
   #endif

    // launch::async puts the call on its own thread. A deferred call would not run until get(),
    // and wait_for could not time it.
    for (const auto& c : cases)
    {
        // Opening a pipe to look would wait for a writer that never comes: answered at once.
        auto answer = std::async (std::launch::async, [&c] { return DocumentReader::isRegularFile (c.file); });
        // Ten seconds is far more than a file query takes, so running out means the call is
        // blocked. get() follows only when the answer is ready.
        ASSERT_EQ (answer.wait_for (std::chrono::seconds (10)), std::future_status::ready) << c.file.getFileName();
        EXPECT_EQ (answer.get(), c.regular) << c.file.getFileName();
    }
}
