/*
 * Checks how a report's text is put together from facts about the fault. HeaderRows turns the
 * facts into pairs of label and value, and ReportDocument renders these rows, the number of
 * occurrences and the titled sections into one text with CRLF line ends. The key that tells faults
 * apart is built separately, from plain strings and an offset. The tests share one set of sample
 * facts, which they change or extend as needed.
 */
#include "crash/report/ReportDocument.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sigilbox::crash {
namespace {

HeaderFacts FaultFacts() {
    HeaderFacts facts;
    facts.dateTime = L"2026-12-15, 08:40:00,123";
    facts.executable = L"Sigilbox.exe";
    facts.version = L"1.0.0.0";
    facts.build = L"0000ABCD";
    facts.windowsVersion = L"10.0 build 19045";
    facts.exceptionClass = L"EAccessViolation";
    facts.exceptionMessage = L"Zugriffsverletzung";
    facts.threadId = L"$1A";
    facts.exceptionAddress = L"00401000 Sigilbox.exe";
    return facts;
}

// Drops the values, so that a comparison covers just which rows exist and in what order.
std::vector<std::wstring> Labels(const std::vector<ReportRow>& rows) {
    std::vector<std::wstring> labels;
    for (const ReportRow& row : rows) {
        labels.push_back(row.first);
    }
    return labels;
}

// A trace loses the class and message rows, which leaves seven of nine and moves the thread id
// from index 7 to 5. The address row stays, with "-" as its value.
TEST(ReportHeader, FaultHasEveryRowTraceHasNoExceptionRows) {
    const std::vector<std::wstring> fault = {
        L"date/time",         L"executable", L"version",          L"build", L"windows version", L"exception class",
        L"exception message", L"thread id",  L"exception address"};
    EXPECT_EQ(Labels(HeaderRows(FaultFacts())), fault);

    // The copy still holds a class, a message and an address, so it is the flag and not empty
    // fields that changes the rows.
    HeaderFacts trace = FaultFacts();
    trace.trace = true;
    const std::vector<ReportRow> rows = HeaderRows(trace);
    const std::vector<std::wstring> traceLabels = {L"date/time",       L"executable", L"version",          L"build",
                                                   L"windows version", L"thread id",  L"exception address"};
    EXPECT_EQ(Labels(rows), traceLabels);
    EXPECT_EQ(rows.back().second, L"-") << "a trace names no exception address";
    EXPECT_EQ(rows[5].second, L"$1A") << "the thread id keeps its own value";
}

TEST(ReportDocument, RendersPaddedRowsCountAfterAddressAndSections) {
    ReportDocument doc;
    doc.header = HeaderRows(FaultFacts());
    // This label exceeds the 19 columns and must come out uncut, with the colon directly behind
    // it. As the row follows the exception address, it also shows that the count is inserted after
    // the address and not at the header's end.
    doc.header.emplace_back(L"a label longer than the column", L"value");
    // The three bodies differ in their ending: one has its line end, one lacks it and gets one
    // added, and the empty one gets no extra line.
    doc.sections = {{L"call stacks", L"  frame\r\n"}, {L"modules", L"  no line end"}, {L"empty", L""}};
    const std::wstring text = doc.Render(3);

    // Searching backwards from position 0 can match only at the very start, so this tests a
    // prefix.
    EXPECT_EQ(text.rfind(L"date/time          : 2026-12-15, 08:40:00,123\r\n", 0), 0u) << "labels padded to 19";
    EXPECT_NE(text.find(L"exception address  : 00401000 Sigilbox.exe\r\noccurrences        : 3\r\n"),
              std::wstring::npos);
    EXPECT_NE(text.find(L"a label longer than the column: value\r\n"), std::wstring::npos);
    const std::wstring sections = L"\r\ncall stacks:\r\n  frame\r\n"
                                  L"\r\nmodules:\r\n  no line end\r\n"
                                  L"\r\nempty:\r\n";
    // A shorter text would make the unsigned subtraction below wrap around and substr throw, so
    // the test stops here instead.
    ASSERT_GE(text.size(), sections.size());
    EXPECT_EQ(text.substr(text.size() - sections.size()), sections) << "each section ends its last line";
}

// The offset is padded to eight hex digits, 0x1A2B giving 00001A2B. An offset differing by one or
// another exception code makes a different key, so such faults are not counted as the same.
TEST(ReportDocument, DuplicateKeyNamesKindPlaceAndBuild) {
    EXPECT_EQ(MakeDuplicateKey("C0000005", "Sigilbox.exe", 0x1A2B, "1.1.0.21 5F3C0000"),
              "C0000005 @ Sigilbox.exe+00001A2B / 1.1.0.21 5F3C0000");
    EXPECT_NE(MakeDuplicateKey("C0000005", "Sigilbox.exe", 0x1A2B, "b1"),
              MakeDuplicateKey("C0000005", "Sigilbox.exe", 0x1A2C, "b1"));
    EXPECT_NE(MakeDuplicateKey("C0000005", "Sigilbox.exe", 0x1A2B, "b1"),
              MakeDuplicateKey("C0000094", "Sigilbox.exe", 0x1A2B, "b1"));
}

} // namespace
} // namespace sigilbox::crash
