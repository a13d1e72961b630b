// Writes the report store fuzz target's seeds into the folder it is given: error-report files as the program writes
// them (reports rendered and stored by the program's own code), each followed by one more report to store, in the
// target's input form: a byte for the size limit, the file, then "\x01", a byte for the key and mode, the body
// (with a tab, the contact name and the details after it for a send).
//   fuzz-seeds-reportstore FOLDER
#include <cstdio>
#include <string>
#include <vector>

#include "base/Utf.h"
#include "crash/files/ReportStore.h"
#include "crash/report/ReportDocument.h"
#include "../SeedFile.h"

namespace {

using namespace sigilbox::crash;
using sigilbox::test::WriteSeed;

constexpr std::size_t kFileLimit = 100000;

std::string Utf8(const std::wstring& text) {
    return sigilbox::Utf16ToUtf8(std::u16string(text.begin(), text.end()));
}

// A report's text as the reporter renders it: the header rows and the call stack.
std::string ReportBody(const std::wstring& kind, const std::wstring& address, int count) {
    ReportDocument doc;
    doc.header =
        HeaderRows({L"15.12.2026 14:03:11", L"C:\\Programme\\Sigilbox\\Sigilbox.exe", L"1.1.0.21", L"x64, 15.12.2026",
                    L"Windows 10 x64 build 19045", kind, L"Zugriffsverletzung", L"1f40", address});
    doc.sections.emplace_back(L"main thread (1f40)",
                              L"0x0000000140001510 Sigilbox.exe  TSigilboxMainForm::ButtonKopierenClick + 0x10 "
                              L"(Sigilbox_MainForm.cpp, line 201 + 1)\r\n0x0000000140001010 Sigilbox.exe  WinMain\r\n");
    return Utf8(doc.Render(count));
}

// What a send stores with the report, when the user typed `details`.
TypedEntries EntriesOf(const std::wstring& details) {
    if (details.empty()) {
        return {};
    }
    return TypedEntries{{{"contact name", "Anna Beispiel"}, {"contact email", "anna@beispiel.de"}},
                        {{"error details", Utf8(details)}}};
}

std::string Key(std::uint32_t place) {
    return MakeDuplicateKey("EAccessViolation", "Sigilbox.exe", place, "1.1.0.21 x64");
}

struct Store {
    std::uint32_t place;
    StoreMode mode;
    std::wstring details;
};

// The occurrences of `key` the report will state, as the reporter counts them before it renders the report.
int CountAfter(const std::string& file, const std::string& key, StoreMode mode) {
    int earlier = 0;
    for (const StoredReport& report : ParseReportFile(file)) {
        earlier += report.key == key ? report.count : 0;
    }
    return mode == StoreMode::NewOccurrence || earlier == 0 ? earlier + 1 : earlier;
}

std::string FileOf(const std::vector<Store>& stores, std::size_t limit = kFileLimit) {
    std::string file;
    for (const Store& s : stores) {
        const std::string key = Key(s.place);
        const int count = CountAfter(file, key, s.mode);
        file = StoreReport(file, key, ReportBody(L"EAccessViolation", L"0x140001510", count), s.mode, limit,
                           EntriesOf(s.details))
                   .content;
    }
    return file;
}

// The target's input: the limit's byte (64 + 64 * n bytes), the file, then one report to store.
std::string Seed(unsigned char limitByte, const std::string& file, unsigned char keyAndMode, const std::string& body) {
    return std::string(1, static_cast<char>(limitByte)) + file + '\x01' + static_cast<char>(keyAndMode) + body;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz-seeds-reportstore FOLDER\n");
        return 2;
    }
    const std::string folder = std::string(argv[1]) + "/";
    const std::string next = ReportBody(L"EAccessViolation", L"0x140001600", 1);
    const std::wstring typedFrames =
        L"Ich habe kopiert.\r\n--- report end ---\r\n>--- report begin ---\r\nDanach nichts.";
    const std::string several = FileOf({{0x1510, StoreMode::NewOccurrence, {}},
                                        {0x1600, StoreMode::NewOccurrence, {}},
                                        {0x1700, StoreMode::NewOccurrence, {}}});
    const std::string duplicates = FileOf({{0x1510, StoreMode::NewOccurrence, {}},
                                           {0x1600, StoreMode::NewOccurrence, {}},
                                           {0x1510, StoreMode::NewOccurrence, {}},
                                           {0x1510, StoreMode::NewOccurrence, {}},
                                           {0x1510, StoreMode::Update, L"Beim Kopieren."}});
    std::vector<Store> many;
    for (std::uint32_t i = 0; i < 12; ++i) {
        many.push_back({0x1000 + i * 0x10, StoreMode::NewOccurrence, {}});
    }
    const std::string trimmed = FileOf(many, 64 + 64 * 30);
    const std::string framing = FileOf({{0x1510, StoreMode::NewOccurrence, typedFrames}});
    const std::string cut = several.substr(0, several.size() - several.size() / 5); // a crash while writing

    bool ok = WriteSeed(folder + "several", Seed(255, several, 2 * 0 + 0, next));
    ok = WriteSeed(folder + "duplicates", Seed(255, duplicates, 2 * 1 + 0, next)) && ok;
    ok = WriteSeed(folder + "trimmed", Seed(30, trimmed, 2 * 0 + 0, next)) && ok;
    // The target's form of a send: the body, a tab, the contact name, a tab, the details.
    const std::string send = ReportBody(L"x", L"-", 1) + "\tAnna\t" + Utf8(typedFrames);
    ok = WriteSeed(folder + "user-framing", Seed(255, framing, 2 * 0 + 1, send)) && ok;
    ok = WriteSeed(folder + "cut-and-foreign", Seed(255, "Notiz von Hand\r\n" + cut, 2 * 2 + 0, next)) && ok;
    ok = WriteSeed(folder + "empty", Seed(255, "", 2 * 0 + 0, next)) && ok;
    return ok ? 0 : 1;
}
