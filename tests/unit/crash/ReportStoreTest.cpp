/*
 * Exercises the report file as plain text in memory. StoreReport takes the old text and returns
 * the new text with the count it stored. ParseReportFile then reads that text back so keys,
 * counts, bodies and typed entries can be compared. Many tests feed the content of one store into
 * the next, as successive saves do, so a fault in writing or reading shows up in a later round.
 * Reports run from oldest to newest, which makes back() the one just stored. Text outside a valid
 * frame reads back as an entry with an empty key.
 */
#include "crash/files/ReportStore.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace sigilbox::crash {
namespace {

// Ends in CRLF because Framed puts the end line directly behind the body, and a frame line counts
// only on a line of its own.
std::string Body(const std::string& text) {
    return "exception message  : " + text + "\r\n";
}

// The search resumes one character after the last hit, so overlapping hits count too: "aa" is
// found twice in "aaa".
std::size_t Occurrences(const std::string& haystack, std::string_view needle) {
    std::size_t n = 0;
    for (std::size_t pos = haystack.find(needle); pos != std::string::npos; pos = haystack.find(needle, pos + 1)) {
        ++n;
    }
    return n;
}

// Works on its own copy and drops lone CRs as well as those of CRLF, so both sides of a comparison
// must go through it.
std::string WithoutCr(std::string text) {
    std::erase(text, '\r');
    return text;
}

// expectedCount is the count of this step's key after the store, while expectedReports is the
// number of reports of all keys in the file.
struct Step {
    const char* key;
    const char* message;
    StoreMode mode;
    int expectedCount;
    std::size_t expectedReports;
};

// A merged report moves to the end. The file goes A, then A B, then B A from the third step on,
// and ends as B A C. The Update step changes A's text but leaves its count at 2.
TEST(ReportStore, AppendsMergesAndUpdates) {
    const Step steps[] = {
        {"A", "first", StoreMode::NewOccurrence, 1, 1},
        {"B", "second", StoreMode::NewOccurrence, 1, 2},
        {"A", "first again", StoreMode::NewOccurrence, 2, 2},
        {"A", "first again, with contact", StoreMode::Update, 2, 2},
        {"A", "first a third time", StoreMode::NewOccurrence, 3, 2},
        {"C", "third", StoreMode::NewOccurrence, 1, 3},
    };
    // An empty string stands for a file that does not exist yet; the result of each step becomes
    // the input of the next.
    std::string file;
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.key) + ": " + step.message);
        const StoreResult result = StoreReport(file, step.key, Body(step.message), step.mode, 100000);
        EXPECT_EQ(result.count, step.expectedCount);
        file = result.content;
        const std::vector<StoredReport> reports = ParseReportFile(file);
        // Must stop the test on failure, since back() on an empty vector is undefined.
        ASSERT_EQ(reports.size(), step.expectedReports);
        EXPECT_EQ(reports.back().key, step.key) << "the stored report is the newest";
        EXPECT_EQ(reports.back().body, Body(step.message)) << "the earlier text of the same key is replaced";
    }
    EXPECT_EQ(Occurrences(file, std::string(kReportBeginLine)), 3u);
    // Four of A's messages contain "first". A single hit shows that the three older texts are gone
    // from the raw file and not just hidden from the parser.
    EXPECT_EQ(Occurrences(file, "first"), 1u);
    // Index 1 is A because the final order is B, A, C; its three new occurrences count and the
    // update does not.
    EXPECT_EQ(ParseReportFile(file)[1].count, 3);
}

// A report's text names its count: it is made once, with the count the merge gives, so a repeated fault is
// written once and never with a count its file does not hold.
TEST(ReportStore, ABodyThatNamesItsCountIsMadeOnceWithTheMergedCount) {
    const struct {
        const char* key;
        StoreMode mode;
        int expectedCount;
    } steps[] = {
        {"A", StoreMode::NewOccurrence, 1},
        {"B", StoreMode::NewOccurrence, 1},
        {"A", StoreMode::NewOccurrence, 2},
        {"A", StoreMode::Update, 2},
        {"A", StoreMode::NewOccurrence, 3},
    };
    std::string file;
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string(step.key) + " to count " + std::to_string(step.expectedCount));
        std::vector<int> asked;
        // Here the body is passed as a function of the count. It has to run before StoreReport
        // returns, because the asked list is checked right after.
        const StoreResult result = StoreReport(
            file, step.key,
            [&](int count) {
                asked.push_back(count);
                return Body("occurred " + std::to_string(count) + " times");
            },
            step.mode, 100000);
        // Comparing with a one-element vector checks two things at once: the function ran a single
        // time, and it was given the merged count. For the last step that is {3}.
        EXPECT_EQ(asked, std::vector<int>{step.expectedCount});
        EXPECT_EQ(result.count, step.expectedCount);
        file = result.content;
        // Copied out of the vector, which is a temporary and gone at the end of this statement.
        const StoredReport stored = ParseReportFile(file).back();
        EXPECT_EQ(stored.count, step.expectedCount);
        EXPECT_EQ(stored.body, Body("occurred " + std::to_string(step.expectedCount) + " times"));
    }
}

// A body here takes at least 224 bytes, so nine of them already need 2016 and the 2000 limit holds
// eight reports at most. Trimming therefore runs many times over the 30 stores.
TEST(ReportStore, TrimsOldestAboveTheLimitKeepingTheNewest) {
    std::string file;
    for (int i = 0; i < 30; ++i) {
        // The number makes each key new, so no store merges and the file can shrink only by
        // dropping old reports.
        file = StoreReport(file, "K" + std::to_string(i), Body(std::string(200, 'x') + std::to_string(i)),
                           StoreMode::NewOccurrence, 2000)
                   .content;
        EXPECT_LE(file.size(), 2000u);
    }
    const std::vector<StoredReport> reports = ParseReportFile(file);
    // With fewer than two reports the loop below would compare nothing and pass without proof.
    ASSERT_GE(reports.size(), 2u);
    EXPECT_EQ(reports.back().key, "K29");
    for (std::size_t i = 1; i < reports.size(); ++i) {
        // The last index maps to K29 and the others count back from it. If 8 reports are left,
        // index 1 must be K23 (30 - 8 + 1) and index 7 must be K29.
        EXPECT_EQ(reports[i].key, "K" + std::to_string(30 - reports.size() + i)) << "consecutive newest kept";
    }

    // The body alone is over the limit, so dropping older reports cannot bring the file under it.
    // The newest report is kept even then.
    const std::string huge(5000, 'y');
    const StoreResult alone = StoreReport(file, "BIG", huge, StoreMode::NewOccurrence, 2000);
    const std::vector<StoredReport> onlyBig = ParseReportFile(alone.content);
    ASSERT_EQ(onlyBig.size(), 1u) << "a report larger than the limit still replaces everything older";
    EXPECT_EQ(onlyBig[0].key, "BIG");
}

TEST(ReportStore, KeepsDamagedAndForeignTextAndReadsAround) {
    const std::string good = StoreReport("", "A", Body("a"), StoreMode::NewOccurrence, 100000).content;
    const std::string cut = good.substr(0, good.size() / 2); // a report cut off while being written
    // Extends the cut to the end of its line. Without that, the begin line of the good report
    // would be glued to half a line and would no longer be a frame line.
    const std::string cutAtLineEnd = good.substr(0, good.find('\n', good.size() / 2) + 1);
    // framedBefore also serves as A's count before the store: with one readable report of A the
    // store gives 2, with none it gives 1. A count that is no number turns the whole frame into
    // foreign text. The binary text passes its length of 5 because it starts with a zero byte,
    // where a plain C string would end.
    const struct {
        const char* name;
        std::string file;
        std::size_t framedBefore;
    } cases[] = {
        {"foreign text first", "notes by hand\r\n" + good, 1},
        {"truncated report last", good + cut, 1},
        {"truncated report before a good one", cutAtLineEnd + good, 1},
        {"bad count",
         std::string(kReportBeginLine) + "\r\nduplicate key      : A\r\ncount              : x\r\n" +
             std::string(kReportEndLine) + "\r\n",
         0},
        {"binary", std::string("\0\xFF\xFE\n\n", 5), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t framed = 0;
        for (const StoredReport& r : ParseReportFile(c.file)) {
            // Foreign text has an empty key, so only real reports are counted.
            framed += r.key.empty() ? 0 : 1;
        }
        EXPECT_EQ(framed, c.framedBefore);
        const StoreResult result = StoreReport(c.file, "A", Body("again"), StoreMode::NewOccurrence, 100000);
        EXPECT_EQ(result.count, c.framedBefore + 1);
        EXPECT_EQ(ParseReportFile(result.content).back().key, "A");
        // Nothing of the damaged text is lost while under the limit (line ends may become CRLF).
        if (c.framedBefore == 0) {
            // Without a readable report the whole old text comes back as one piece in front of the
            // new report, frame lines of the damaged report included.
            EXPECT_EQ(WithoutCr(ParseReportFile(result.content).front().body), WithoutCr(c.file));
        }
    }
}

// Writes a frame by hand, so tests can build files that a store would not produce, such as two
// reports of one key. The count is a string to allow values beyond an int. The body must end in a
// line break. The layout has to match the real writer byte for byte, because
// CountSaturatesInsteadOfOverflowing compares stored content with it.
std::string Framed(const std::string& key, const std::string& count, const std::string& body) {
    return std::string(kReportBeginLine) + "\r\nduplicate key      : " + key + "\r\ncount              : " + count +
           "\r\n" + body + std::string(kReportEndLine) + "\r\n";
}

// A typed line equal to a frame line has to be escaped when written and restored when read. A line
// that already starts with ">" must come back with the same number of them, or the text would grow
// or shrink with each save.
TEST(ReportStore, UserTextThatLooksLikeAFrameLineStaysInsideItsReport) {
    const std::string typed[] = {
        std::string(kReportEndLine),          std::string(kReportBeginLine),
        ">" + std::string(kReportEndLine), // already looks escaped
        ">>" + std::string(kReportBeginLine),
        std::string(kReportEndLine) + " ", // not a frame line: written as typed
    };
    for (const std::string& line : typed) {
        SCOPED_TRACE(line);
        // Text follows the special line, so a report that ended too early would lose its last line
        // or leave it outside the frame.
        const std::string body = "error details:\r\n" + line + "\r\nafter the line\r\n";
        std::string file = StoreReport("", "A", body, StoreMode::NewOccurrence, 100000).content;
        for (int save = 0; save < 3; ++save) { // each save reads the file written by the one before
            file = StoreReport(file, "A", body, StoreMode::Update, 100000).content;
        }
        const std::vector<StoredReport> reports = ParseReportFile(file);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].key, "A");
        EXPECT_EQ(reports[0].body, body);
        // A second hit would mean that part of the body had also been kept as foreign text.
        EXPECT_EQ(Occurrences(file, "after the line"), 1u);
    }
}

// A report cut off while being written (its begin, key and count lines, then the next report's begin) and a stray
// end line after the next report: once a merge takes that report out, the pieces meet. They stay foreign text.
TEST(ReportStore, TextLeftByACutOffReportNeverBecomesAReportWhenTheReportBetweenGoes) {
    // Has the begin, key and count lines of a report of A but no end line.
    const std::string cutOff =
        std::string(kReportBeginLine) + "\r\nduplicate key      : A\r\ncount              : 1\r\ndetails of A\r\n";
    const std::string stray = std::string(kReportEndLine) + "\r\n";
    // Storing A lifts the framed report out of the middle and puts it at the end. The cut-off
    // start and the stray end line are then neighbours and together look like a complete report of
    // A with count 1.
    const std::string file = cutOff + Framed("A", "1", "first A\r\n") + stray;

    std::string stored = StoreReport(file, "A", "second A\r\n", StoreMode::NewOccurrence, 100000).content;
    for (int save = 0; save < 2; ++save) { // each save reads the file written by the one before
        const std::vector<StoredReport> reports = ParseReportFile(stored);
        ASSERT_EQ(reports.size(), 2u);
        EXPECT_EQ(reports[0].key, "");
        EXPECT_EQ(reports[0].body, cutOff + stray) << "the foreign text reads back as it was";
        EXPECT_EQ(reports[1].key, "A");
        // The framed report starts at 1, so the first store gives 2 and the next 3. Had the joined
        // pieces been read as a report, their count of 1 would have been added as well.
        EXPECT_EQ(reports[1].count, 2 + save);
        stored = StoreReport(stored, "A", "again\r\n", StoreMode::NewOccurrence, 100000).content;
    }
}

// A key line with a lone CR inside is the key as it is written (CR as a blank), so it merges with that key.
TEST(ReportStore, AKeyWithALoneCarriageReturnIsTheKeyItIsWrittenAs) {
    // Both frames have the same key once the CR is written as a blank, so storing the unrelated
    // key C merges them: 1 + 3 = 4.
    const std::string file = Framed("A\rB", "1", Body("a")) + Framed("A B", "3", Body("b"));
    const StoreResult result = StoreReport(file, "C", Body("c"), StoreMode::NewOccurrence, 100000);
    const std::vector<StoredReport> reports = ParseReportFile(result.content);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].key, "A B");
    EXPECT_EQ(reports[0].count, 4);
    EXPECT_EQ(reports[1].key, "C");
    // The key passed in gets the same treatment as a key read from the file, so it meets both
    // reports: 1 + 3 + 1 = 5.
    EXPECT_EQ(StoreReport(file, "A\rB", Body("new"), StoreMode::NewOccurrence, 100000).count, 5);
}

// Counts of duplicates are added up: 2 + 3 = 5, and a new occurrence of A makes 6. The merged
// report stands where the newest A stood, after B, so the order is B, A even when C is the key
// being stored.
TEST(ReportStore, ReportsOfOneKeyInAnOlderFileMergeIntoOne) {
    const std::string file =
        Framed("A", "2", Body("a old")) + Framed("B", "1", Body("b")) + Framed("A", "3", Body("a newer"));
    const struct {
        const char* key;
        StoreMode mode;
        std::vector<std::string> keys;
        int countA;
    } cases[] = {
        {"A", StoreMode::NewOccurrence, {"B", "A"}, 6},
        {"A", StoreMode::Update, {"B", "A"}, 5},
        {"C", StoreMode::NewOccurrence, {"B", "A", "C"}, 5}, // another key: the duplicates merge all the same
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const std::vector<StoredReport> reports =
            ParseReportFile(StoreReport(file, c.key, Body("new"), c.mode, 100000).content);
        std::vector<std::string> keys;
        for (const StoredReport& r : reports) {
            keys.push_back(r.key);
            if (r.key == "A") {
                EXPECT_EQ(r.count, c.countA);
                // When C is stored, A gets no new text and keeps that of its newest report, not of
                // the first one.
                EXPECT_EQ(r.body, std::string(c.key) == "A" ? Body("new") : Body("a newer"));
            }
        }
        EXPECT_EQ(keys, c.keys);
    }
}

// Covers the step onto the maximum (2147483646 + 1), the step beyond it, and a number that does
// not fit an int when read. The last must not make the frame foreign text, or the count would
// start again at 1.
TEST(ReportStore, CountSaturatesInsteadOfOverflowing) {
    const struct {
        const char* written;
        int expected;
    } cases[] = {
        {"2147483646", kMaxReportCount},
        {"2147483647", kMaxReportCount},
        {"99999999999999999999", kMaxReportCount}, // beyond an int: still our report
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        const StoreResult result =
            StoreReport(Framed("A", c.written, Body("a")), "A", Body("a"), StoreMode::NewOccurrence, 100000);
        EXPECT_EQ(result.count, c.expected);
        EXPECT_EQ(ParseReportFile(result.content).back().count, c.expected);
    }
    // The sum of two valid counts can overflow too: 4000000000 is beyond 2147483647. Storing B
    // triggers this merge, and the comparison of the full text also fixes order and layout.
    const std::string twoLarge = Framed("A", "2000000000", Body("a")) + Framed("A", "2000000000", Body("a"));
    EXPECT_EQ(StoreReport(twoLarge, "B", Body("b"), StoreMode::NewOccurrence, 100000).content,
              Framed("A", "2147483647", Body("a")) + Framed("B", "1", Body("b")));
}

// Foreign text and a report stored without a key would both have an empty key. Matching them would
// replace the user's notes with a report.
TEST(ReportStore, AnEmptyKeyNeverMatchesForeignText) {
    const std::string foreign = "notes by hand\r\n";
    const std::string file = foreign + Framed("A", "1", Body("a"));
    const StoreResult first = StoreReport(file, "", Body("keyless"), StoreMode::NewOccurrence, 100000);
    EXPECT_EQ(first.count, 1);
    EXPECT_TRUE(first.content.starts_with(foreign)) << "the foreign text stays where it was";
    const std::vector<StoredReport> reports = ParseReportFile(first.content);
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_FALSE(reports.back().key.empty()) << "stored as a report of our own, framed";
    EXPECT_EQ(reports.back().body, Body("keyless"));
    // The key put in place of the empty one is the same each time, so a second keyless report
    // merges with the first.
    EXPECT_EQ(StoreReport(first.content, "", Body("keyless"), StoreMode::NewOccurrence, 100000).count, 2);
}

// After a mail went out with the file attached, only what it carried goes: each case stores reports, takes the file
// as the mail had it, stores more, and expects the keys and counts of what is left.
TEST(ReportStore, RemovingSentReportsKeepsWhatWasStoredSince) {
    // An update gets a different body under the same key and count, so that a sent report with
    // more text can be told from the one the mail carried.
    const auto store = [](std::string file, std::string_view key, StoreMode mode = StoreMode::NewOccurrence,
                          std::size_t limit = 100000) {
        return StoreReport(file, key, Body(std::string(key) + (mode == StoreMode::Update ? " with contact" : "")), mode,
                           limit)
            .content;
    };
    const std::string sent = store(store("notes by hand\r\n", "A"), "B"); // foreign text, A, B
    struct Case {
        const char* name;
        std::string current;
        std::vector<std::pair<std::string, int>> left; // key and count
    };
    // A report stays if its count or its text differs from the sent one. A then keeps its full
    // count of 2, not the difference of 1. B keeps count 1 but has new text. Added foreign text
    // shows up with an empty key and count 1.
    const Case cases[] = {
        {"nothing stored since", sent, {}},
        {"a new report", store(sent, "C"), {{"C", 1}}},
        {"another occurrence of a sent report", store(sent, "A"), {{"A", 2}}},
        {"a sent report got more text", store(sent, "B", StoreMode::Update), {{"B", 1}}},
        {"the oldest dropped above the size limit", store(sent, "C", StoreMode::NewOccurrence, 200), {{"C", 1}}},
        {"foreign text added", sent + "more notes\r\n", {{"", 1}}},
        {"the file was emptied meanwhile", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<std::string, int>> left;
        // The first argument is the file as it is now, the second the file as the mail had it.
        for (const StoredReport& report : ParseReportFile(WithoutSentReports(c.current, sent))) {
            left.emplace_back(report.key, report.count);
        }
        EXPECT_EQ(left, c.left);
    }
    EXPECT_EQ(WithoutSentReports(sent, ""), sent) << "nothing went out: everything stays";
    EXPECT_TRUE(WithoutSentReports(sent, sent).empty());
}

// --- What the user typed in the send assistant ---------------------------------------------------------------

TypedEntries Typed(std::vector<LabelledEntry> header, std::vector<LabelledEntry> sections) {
    // Header entries are written as one line each, a padded label, a colon and the value. Sections
    // get a title line after an empty line, with their text below it.
    return TypedEntries{std::move(header), std::move(sections)};
}

const TypedEntries kFirstSend =
    Typed({{"contact name", "Anna"}, {"contact email", "anna@example.org"}}, {{"error details", "Erster Versuch\r\n"}});

// Each case stores steps into one file (a key, its mode, what a send added) and expects what the report of key A
// then holds; a report of key B stored in between must keep nothing of A's.
TEST(ReportStore, TheUsersEntriesStayWithTheirReportAndASendReplacesTheLastOnes) {
    // Empty entries mean that this store adds nothing typed; they do not erase what the report
    // already holds.
    struct StoreStep {
        const char* key;
        StoreMode mode;
        TypedEntries entries;
    };
    struct Case {
        const char* name;
        std::vector<StoreStep> steps;
        int count;
        TypedEntries expected;
    };
    // In the first case A goes 1, 1, 2, 2 while its entries pass through a new occurrence and an
    // update that bring none. In the last case the send gives one header entry, so just that value
    // changes and the other two stay from the first send.
    const Case cases[] = {
        {"a failed send, then the same fault again",
         {{"A", StoreMode::NewOccurrence, {}},
          {"A", StoreMode::Update, kFirstSend},
          {"B", StoreMode::NewOccurrence, {}},
          {"A", StoreMode::NewOccurrence, {}},
          {"A", StoreMode::Update, {}}}, // the new occurrence saved again with its count
         2,
         kFirstSend},
        {"two sends from one dialog",
         {{"A", StoreMode::NewOccurrence, {}},
          {"A", StoreMode::Update, kFirstSend},
          {"A", StoreMode::Update,
           Typed({{"contact name", "Anna"}, {"contact email", "anna@example.org"}},
                 {{"error details", "Zweiter Versuch\r\n"}})}},
         1,
         Typed({{"contact name", "Anna"}, {"contact email", "anna@example.org"}},
               {{"error details", "Zweiter Versuch\r\n"}})},
        {"a later occurrence's send gives only a new address: the newest of each",
         {{"A", StoreMode::NewOccurrence, {}},
          {"A", StoreMode::Update, kFirstSend},
          {"A", StoreMode::NewOccurrence, {}},
          {"A", StoreMode::Update, Typed({{"contact email", "anna@beispiel.de"}}, {})}},
         2,
         Typed({{"contact name", "Anna"}, {"contact email", "anna@beispiel.de"}},
               {{"error details", "Erster Versuch\r\n"}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string file;
        for (const StoreStep& step : c.steps) {
            file = StoreReport(file, step.key, Body(std::string(step.key) + " again"), step.mode, 100000, step.entries)
                       .content;
        }
        const std::vector<StoredReport> reports = ParseReportFile(file);
        // Looks reports up by key because their order differs between the cases.
        for (const StoredReport& report : reports) {
            if (report.key == "A") {
                EXPECT_EQ(report.count, c.count);
                EXPECT_EQ(report.body, Body("A again")) << "the report's text is the newest";
                EXPECT_EQ(report.entries, c.expected);
            } else {
                EXPECT_EQ(report.entries, TypedEntries{}) << report.key;
            }
        }
        // Checks the raw text: entries of an earlier send are replaced, not written a second time
        // below the old ones.
        for (const char* line : {"contact name       : Anna\r\n", "\r\nerror details:\r\n"}) {
            EXPECT_EQ(Occurrences(file, line), 1u) << line;
        }
        // The two texts come from different sends, so a sum of 1 means that one of them is left,
        // whichever the case expects.
        EXPECT_EQ(Occurrences(file, "Erster Versuch") + Occurrences(file, "Zweiter Versuch"), 1u);
    }
}

// An older file may hold several reports of one key, each with entries: the one report they merge into keeps the
// newest of each, whichever key is stored.
TEST(ReportStore, ReportsOfOneKeyMergeIntoOneWithTheNewestOfEachEntry) {
    // Joining two separately stored files gives two reports of A in one file, which repeated
    // stores into a single file would have merged.
    std::string file = StoreReport("", "A", Body("a"), StoreMode::NewOccurrence, 100000, kFirstSend).content;
    file += StoreReport("", "A", Body("a"), StoreMode::NewOccurrence, 100000,
                        Typed({{"contact email", "neu@example.org"}}, {}))
                .content;
    const std::vector<StoredReport> reports =
        ParseReportFile(StoreReport(file, "C", Body("c"), StoreMode::NewOccurrence, 100000).content);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].key, "A");
    EXPECT_EQ(reports[0].count, 2);
    // The address comes from the second report; the name and the details are missing there and
    // come from the first.
    EXPECT_EQ(reports[0].entries, Typed({{"contact name", "Anna"}, {"contact email", "neu@example.org"}},
                                        {{"error details", "Erster Versuch\r\n"}}));
    EXPECT_EQ(reports[1].entries, TypedEntries{});
}

// Whatever the user types reads back as typed, through any number of saves: lines that look like a section title
// after an empty line, like an escaped one, or like a frame line, and a label that ends in ':'; line breaks in a
// one-line entry become blanks.
TEST(ReportStore, TypedTextReadsBackAsTypedAndNeverLeavesItsEntry) {
    // The blank lines matter: a line ending in ':' after an empty line is how a section title
    // looks. The text also ends in an empty line, which must not be trimmed.
    const std::string details = "Schritte:\r\n"
                                "\r\n"
                                "contact email:\r\n"
                                "\r\n"
                                ">Danach:\r\n"
                                "\r\n"
                                ":\r\n" +
                                std::string(kUserEntriesLine) + "\r\n" + std::string(kReportEndLine) +
                                "\r\n"
                                "\r\n";
    // Also holds an empty header entry and an empty section, which must survive as entries of
    // their own, and a colon in both a label and its value.
    const TypedEntries typed =
        Typed({{"contact name", "Anna\r\nBeispiel"}, {"contact email", ""}, {"call back:", "ja: gern"}},
              {{"error details", details}, {"more details", ""}, {"last", "x:\r\n"}});
    // Differs from the typed entries in one place: CR and LF each become a blank, so the name gets
    // two.
    const TypedEntries expected =
        Typed({{"contact name", "Anna  Beispiel"}, {"contact email", ""}, {"call back:", "ja: gern"}},
              {{"error details", details}, {"more details", ""}, {"last", "x:\r\n"}});
    const std::string body = Body("a") + std::string(kUserEntriesLine) + "\r\n"; // the report's text, too
    // The foreign line in front makes the report index 1 and shows that it does not disturb the
    // entries.
    std::string file = StoreReport("notes\r\n", "A", body, StoreMode::NewOccurrence, 100000, typed).content;
    for (int save = 0; save < 3; ++save) { // each save reads the file written by the one before
        SCOPED_TRACE(save);
        const std::vector<StoredReport> reports = ParseReportFile(file);
        ASSERT_EQ(reports.size(), 2u);
        EXPECT_EQ(reports[1].body, body);
        EXPECT_EQ(reports[1].entries, expected);
        // Formatting what was parsed must give the same bytes, so reading and writing undo each
        // other exactly.
        EXPECT_EQ(FormatReportFile(reports), file);
        // Passes no entries, so from here on they can come only from the file itself.
        file = StoreReport(file, "A", body, StoreMode::NewOccurrence, 100000).content;
    }
}

} // namespace
} // namespace sigilbox::crash
