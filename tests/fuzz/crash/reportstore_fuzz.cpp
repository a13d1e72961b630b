// Arbitrary bytes as an error-report file, then a few reports stored into it with keys, bodies and typed entries
// from the same bytes. After every store: the stored report is the last entry and carries its body, every key
// appears once, the count is the occurrences of its key so far, the report keeps the entries of the earlier reports
// of its key and reads back those just given, the file keeps its size limit (unless the newest report alone is
// larger), and reading and writing the file again changes nothing.
#include "crash/files/ReportStore.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace sigilbox::crash;

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

std::vector<std::string_view> Pieces(std::string_view text) {
    std::vector<std::string_view> pieces;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find('\x01', start);
        pieces.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) {
            return pieces;
        }
        start = end + 1;
    }
}

int Occurrences(const std::vector<StoredReport>& reports, const std::string& key) {
    long long total = 0;
    for (const StoredReport& r : reports) {
        total += r.key == key ? r.count : 0;
    }
    return total > kMaxReportCount ? kMaxReportCount : static_cast<int>(total);
}

std::string KeyOf(std::string_view piece) {
    static const std::string kKeys[] = {"A", "B", "", "A\r\nB", "--- report end ---"};
    const std::size_t choice = static_cast<unsigned char>(piece[0]) >> 1;
    return choice < std::size(kKeys) ? kKeys[choice] : std::string(piece.substr(1, choice % 8));
}

// A text as stored: every line ends in CRLF.
std::string WithLineEnds(std::string_view text) {
    std::string stored;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string::npos ? end : end - start);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        stored.append(line).append("\r\n");
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return stored;
}

std::string OneLine(std::string text) {
    for (char& c : text) {
        c = c == '\r' || c == '\n' ? ' ' : c;
    }
    return text;
}

// A piece with a tab is a send: "<body>\t<contact name>\t<error details>".
struct Send {
    std::string_view body;
    std::optional<std::string_view> name;
    std::string_view details;
};

Send SendOf(std::string_view text) {
    const std::size_t tab = text.find('\t');
    if (tab == std::string_view::npos) {
        return {text, std::nullopt, {}};
    }
    const std::string_view rest = text.substr(tab + 1);
    const std::size_t second = rest.find('\t');
    return {text.substr(0, tab), rest.substr(0, second),
            second == std::string_view::npos ? std::string_view{} : rest.substr(second + 1)};
}

template <typename Entries> std::vector<std::string> TextsOf(const Entries& entries, std::string_view label) {
    std::vector<std::string> texts;
    for (const auto& [l, text] : entries) {
        if (l == label) {
            texts.push_back(text);
        }
    }
    return texts;
}

void CheckStore(const std::string& before, std::string_view piece, std::size_t limit, std::string& after) {
    const StoreMode mode = (piece[0] & 1) != 0 ? StoreMode::Update : StoreMode::NewOccurrence;
    const Send send = SendOf(piece.substr(1));
    TypedEntries given;
    if (send.name) {
        given = {{{"contact name", std::string(*send.name)}}, {{"error details", std::string(send.details)}}};
    }
    const StoreResult result = StoreReport(before, KeyOf(piece), send.body, mode, limit, given);
    const std::vector<StoredReport> reports = ParseReportFile(result.content);

    Require(!reports.empty() && !reports.back().key.empty());
    const std::string& key = reports.back().key;
    Require(reports.back().body == WithLineEnds(send.body));
    const TypedEntries& stored = reports.back().entries;
    if (send.name) {
        Require(TextsOf(stored.headerLines, "contact name") ==
                std::vector<std::string>{OneLine(std::string(*send.name))});
        Require(TextsOf(stored.sections, "error details") == std::vector<std::string>{WithLineEnds(send.details)});
    } else {
        TypedEntries earlier;
        for (const StoredReport& r : ParseReportFile(before)) {
            earlier = r.key == key ? MergedEntries(earlier, r.entries) : earlier;
        }
        Require(stored == earlier);
    }

    std::set<std::string> keys;
    for (const StoredReport& r : reports) {
        Require(r.key.empty() || keys.insert(r.key).second);
    }
    const int earlier = Occurrences(ParseReportFile(before), key);
    const int expected = earlier == 0                 ? 1
                         : mode == StoreMode::Update  ? earlier
                         : earlier == kMaxReportCount ? earlier
                                                      : earlier + 1;
    Require(result.count == expected && reports.back().count == expected);
    Require(result.content.size() <= limit || reports.size() == 1);
    Require(FormatReportFile(reports) == result.content);
    after = result.content;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::size_t limit = 64 + std::size_t{data[0]} * 64;
    const std::vector<std::string_view> pieces =
        Pieces(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    std::string file(pieces[0]);
    for (std::size_t i = 1; i < pieces.size() && i <= 8; ++i) {
        if (!pieces[i].empty()) {
            std::string next;
            CheckStore(file, pieces[i], limit, next);
            file = std::move(next);
        }
    }
    return 0;
}
