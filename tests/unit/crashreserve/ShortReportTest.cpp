/*
 * Checks the parts that write a short crash report without the full reporter: text built in a
 * fixed buffer, paths converted to the system's form, and the report itself. ShortFacts are
 * formatted into a FixedText, and the resulting text is then read by the report store's own parser
 * and merged as a repeated occurrence. This ties the short report's layout to the one the store
 * understands, so a change to either side shows up here.
 */
#include "crash/reserve/FixedText.h"
#include "crash/reserve/LastResortFile.h"
#include "crash/reserve/ShortReport.h"

#include <gtest/gtest.h>

#include <string>

#include "crash/files/ReportStore.h"

namespace sigilbox::crash {
namespace {

TEST(FixedText, WritesNumbersAndTextWithoutOverrunningItsBuffer) {
    char buffer[64];
    FixedText text(buffer, sizeof buffer);
    // The second argument is the least number of digits, filled with zeros: 0x1F2 becomes
    // 000001F2. Without it zero is still written as one digit, and the largest value takes
    // sixteen.
    text.AddHex(0).Add(" ").AddHex(0xC0000005u, 8).Add(" ").AddHex(0x1F2, 8).Add(" ").AddHex(UINT64_MAX);
    text.Add(" ").AddDecimal(0).Add(" ").AddDecimal(18446744073709551615u);
    EXPECT_EQ(text.View(), "0 C0000005 000001F2 FFFFFFFFFFFFFFFF 0 18446744073709551615");
    EXPECT_FALSE(text.CutOff());

    char small[8];
    FixedText cut(small, sizeof small);
    // Six letters leave two places of the eight, so the number is cut to "12". The whole buffer
    // holds text, with no place kept for a terminator.
    cut.Add("abcdef").AddHex(0x12345678);
    EXPECT_EQ(cut.View(), "abcdef12");
    EXPECT_TRUE(cut.CutOff());
    // Later text is dropped after a cut, even if it were short enough to fit, so the result is
    // always an unbroken beginning of what was meant.
    cut.Add("more");
    EXPECT_EQ(cut.View(), "abcdef12") << "nothing after the first cut";
}

TEST(FixedText, WritesUtf16AsUtf8AndNeverHalfACharacter) {
    struct Case {
        std::u16string_view in;
        std::size_t capacity;
        std::string_view out;
    };
    // Lone surrogates become "?" because they have no UTF-8 form. In the last row "ab" takes two
    // of four bytes and the euro sign needs three, so it is left out whole.
    const Case cases[] = {
        {u"Sigilbox.exe", 64, "Sigilbox.exe"},
        {u"Größe", 64,
         "Gr\xC3\xB6\xC3\x9F"
         "e"},
        {u"\u20AC", 64, "\xE2\x82\xAC"},
        {u"\U0001F600", 64, "\xF0\x9F\x98\x80"}, // a surrogate pair
        {u"a\xD800"
         "b",
         64, "a?b"}, // a lone surrogate
        {u"\xDC00", 64, "?"},
        {u"ab\u20AC", 4, "ab"}, // the euro sign's three bytes do not fit
    };
    for (const Case& c : cases) {
        char buffer[64];
        // The capacity given is that of the case, not of the array, so the cut can be tested with
        // one buffer size.
        FixedText text(buffer, c.capacity);
        text.AddUtf16(c.in);
        EXPECT_EQ(text.View(), c.out) << c.capacity;
    }
}

TEST(LastResortFile, ConvertsPathsToTheSystemsForm) {
    struct Case {
        std::u16string_view dos;
        std::u16string_view nt; // empty: refused
    };
    // Forward slashes are turned round and a "\\?\" prefix is replaced, not doubled. A bare name,
    // a path relative to a drive and one without a drive are refused, since they mean something
    // only together with a current directory or drive.
    const Case cases[] = {
        {u"C:\\Programme\\Sigilbox\\bugreport.txt", u"\\??\\C:\\Programme\\Sigilbox\\bugreport.txt"},
        {u"z:/tmp/bugreport.txt", u"\\??\\z:\\tmp\\bugreport.txt"},
        {u"\\\\server\\share\\bugreport.txt", u"\\??\\UNC\\server\\share\\bugreport.txt"},
        {u"\\\\?\\C:\\long\\bugreport.txt", u"\\??\\C:\\long\\bugreport.txt"},
        {u"\\\\?\\UNC\\server\\share\\b.txt", u"\\??\\UNC\\server\\share\\b.txt"},
        {u"bugreport.txt", u""},
        {u"C:bugreport.txt", u""},
        {u"\\bugreport.txt", u""},
        {u"", u""},
    };
    for (const Case& c : cases) {
        char16_t out[64];
        std::size_t length = 0;
        const bool converted = ToNtPath(c.dos, out, 64, length);
        EXPECT_EQ(converted, !c.nt.empty());
        if (converted) {
            EXPECT_EQ(std::u16string_view(out, length), c.nt);
            // The terminator is written but not counted in the length.
            EXPECT_EQ(out[length], u'\0');
        }
    }
    char16_t tiny[8];
    std::size_t length = 0;
    // The result would need 4 + 14 characters and a terminator, 19 in all, against a capacity of
    // 8.
    EXPECT_FALSE(ToNtPath(u"C:\\toolong.txt", tiny, 8, length)) << "does not fit with its terminator";
}

// The facts keep a span and not the frames themselves, so the caller's array must live until the
// report is formatted.
ShortFacts SampleFacts(std::span<const ShortPlace> frames) {
    ShortFacts facts;
    facts.why = "the full report could not be written";
    facts.code = 0xC0000005;
    facts.place = {0x1400012AB, u"fault_heaps.exe", 0x12AB, "faults::FaultAfterBreakingHeaps()", 0x1A};
    facts.threadId = 4242;
    facts.threadRole = "main thread";
    facts.returnAddresses = frames;
    return facts;
}

// The short report is framed like every report of the file: the store reads it back with its key and count, and a
// later short report of the same place merges with it.
TEST(ShortReport, IsAReportTheFileCanMerge) {
    // One frame with module and function, one with a module only and one with neither: each
    // missing fact shortens its line.
    const ShortPlace frames[] = {
        {0x1400015F0, u"fault_heaps.exe", 0x15F0, "faults::Caller()", 0x20},
        {0x7FF812345678, u"user32.dll", 0x5678, "", 0},
        {0x1234, u"", 0, "", 0},
    };
    char buffer[4096];
    FixedText text(buffer, sizeof buffer);
    FormatShortReport(SampleFacts(frames), text);
    const std::string report(text.View());
    // The key holds module and offset, not the absolute address, so the same fault still matches
    // when the module is loaded elsewhere.
    EXPECT_EQ(
        report,
        "--- report begin ---\r\n"
        "duplicate key      : short report C0000005 @ fault_heaps.exe+000012AB\r\n"
        "count              : 1\r\n"
        "short report       : the full report could not be written\r\n"
        "exception code     : C0000005\r\n"
        "exception address  : 00000001400012AB fault_heaps.exe +0x12AB, faults::FaultAfterBreakingHeaps() +0x1A\r\n"
        "thread             : 4242 (main thread)\r\n"
        "return addresses on the thread's stack:\r\n"
        "  00000001400015F0 fault_heaps.exe +0x15F0, faults::Caller() +0x20\r\n"
        "  00007FF812345678 user32.dll +0x5678\r\n"
        "  0000000000001234\r\n"
        "--- report end ---\r\n");
    // Two reports back to back must be split at their begin and end lines.
    const std::vector<StoredReport> read = ParseReportFile(report + report);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].key, "short report C0000005 @ fault_heaps.exe+000012AB");
    EXPECT_EQ(read[0].count, 1);
    // The stored report has a count of 1 and the new occurrence adds one.
    const StoreResult merged = StoreReport(report, read[0].key, read[0].body, StoreMode::NewOccurrence, 100000);
    EXPECT_EQ(merged.count, 2);
}

// Without a module the address takes the place of module and offset in the key, at the width set
// by pointerDigits. An empty thread role drops its brackets as well, so no empty "()" is left
// behind.
TEST(ShortReport, AFaultOutsideEveryModuleIsKeyedByItsAddress) {
    ShortFacts facts = SampleFacts({});
    facts.place = {0xDEAD0000, u"", 0, "", 0};
    facts.pointerDigits = 8;
    facts.threadRole = "";
    char buffer[1024];
    FixedText text(buffer, sizeof buffer);
    FormatShortReport(facts, text);
    EXPECT_NE(text.View().find("duplicate key      : short report C0000005 @ DEAD0000\r\n"), std::string_view::npos);
    EXPECT_NE(text.View().find("thread             : 4242\r\n"), std::string_view::npos);
    EXPECT_NE(text.View().find("exception address  : DEAD0000\r\n"), std::string_view::npos);
}

} // namespace
} // namespace sigilbox::crash
