#include "crash/resources/SymbolTable.h"

#include <algorithm>
#include <charconv>
#include <map>

#include <zlib.h>

#include "base/TextLines.h"

namespace sigilbox::crash {

namespace {

// Splits off the next blank-separated field.
std::string_view NextField(std::string_view& s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    std::size_t end = 0;
    while (end < s.size() && s[end] != ' ' && s[end] != '\t') {
        ++end;
    }
    const std::string_view field = s.substr(0, end);
    s.remove_prefix(end);
    return field;
}

std::string_view TrimLeft(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    return s;
}

template <typename Number = std::uint32_t> std::optional<Number> ParseNumber(std::string_view s, int base) {
    if (base == 16 && (s.starts_with("0x") || s.starts_with("0X"))) {
        s.remove_prefix(2);
    }
    Number value = 0;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value, base);
    if (s.empty() || ec != std::errc{} || ptr != s.data() + s.size()) {
        return std::nullopt;
    }
    return value;
}

// True when a compile unit or included file belongs to our own code. The build maps the source tree's absolute path
// away (-ffile-prefix-map), so our files appear relative to it; a compiler launcher that hands the compiler paths
// relative to the build folder (ccache with a base directory) leaves "../" steps in front, which say nothing.
bool IsOwnPath(std::string_view path, std::span<const std::string> ownFolders) {
    while (path.starts_with("./") || path.starts_with("../")) {
        path.remove_prefix(path.find('/') + 1);
    }
    return std::any_of(ownFolders.begin(), ownFolders.end(),
                       [&](const std::string& folder) { return !folder.empty() && path.starts_with(folder); });
}

// An address of the tool output (16 hex digits for an x64 image) as an offset from the image base, when it lies
// within the 4 GiB an image can span.
std::optional<std::uint32_t> RvaOf(std::string_view field, std::uint64_t imageBase) {
    const auto address = ParseNumber<std::uint64_t>(field, 16);
    if (!address || *address < imageBase || *address - imageBase > UINT32_MAX) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(*address - imageBase);
}

// Library template instances demangle to names of thousands of characters; the start names them well enough.
constexpr std::size_t kMaxNameLength = 160;

std::string Hex(std::uint32_t v) {
    char buf[16];
    const auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, v, 16);
    return std::string(buf, ec == std::errc{} ? ptr : buf);
}

} // namespace

SymbolTable SymbolTable::Parse(std::string_view data) {
    SymbolTable table;
    if (!data.starts_with(kSymbolDataMagic)) {
        return table;
    }
    data.remove_prefix(kSymbolDataMagic.size());
    data = data.substr(0, data.find('\0')); // the padding of the reserved resource
    for (std::string_view line : SplitLines(data)) {
        std::string_view rest = line;
        const std::string_view kind = NextField(rest);
        if (kind == "F") {
            const auto rva = ParseNumber(NextField(rest), 16);
            const std::string_view name = TrimLeft(rest);
            if (!rva || name.empty()) { // the build never writes a nameless row; an empty name would read as "none"
                return SymbolTable{};
            }
            table.functions_.push_back(Function{*rva, std::string(name)});
        } else if (kind == "S") {
            const auto index = ParseNumber(NextField(rest), 10);
            const std::string_view file = TrimLeft(rest);
            if (!index || *index != table.sources_.size() || file.empty()) { // a line without a file names nothing
                return SymbolTable{};
            }
            table.sources_.emplace_back(file);
        } else if (kind == "L") {
            const auto rva = ParseNumber(NextField(rest), 16);
            const auto number = ParseNumber(NextField(rest), 10);
            const auto source = ParseNumber(NextField(rest), 10);
            if (!rva || !number || !source || *source >= table.sources_.size()) {
                return SymbolTable{};
            }
            table.lines_.push_back(Line{*rva, *number, *source});
        } else if (!kind.empty()) {
            return SymbolTable{};
        }
    }
    const auto byRva = [](const auto& a, const auto& b) { return a.rva < b.rva; };
    std::stable_sort(table.functions_.begin(), table.functions_.end(), byRva);
    std::stable_sort(table.lines_.begin(), table.lines_.end(), byRva);
    return table;
}

std::string_view SymbolTable::FunctionAt(std::uint32_t rva, std::uint32_t& offset) const noexcept {
    const auto fn = std::upper_bound(functions_.begin(), functions_.end(), rva,
                                     [](std::uint32_t value, const Function& entry) { return value < entry.rva; });
    if (fn == functions_.begin()) {
        return {};
    }
    offset = rva - std::prev(fn)->rva;
    return std::prev(fn)->name;
}

SymbolLocation SymbolTable::Lookup(std::uint32_t rva) const {
    SymbolLocation loc;
    const auto byRva = [](std::uint32_t value, const auto& entry) { return value < entry.rva; };
    loc.function = FunctionAt(rva, loc.functionOffset);
    const std::uint32_t functionStart = loc.function.empty() ? 0 : rva - loc.functionOffset;
    const auto ln = std::upper_bound(lines_.begin(), lines_.end(), rva, byRva);
    if (ln != lines_.begin()) {
        const Line& l = *std::prev(ln);
        // A line entry before the function's start belongs to another function (code without line data).
        if (loc.function.empty() || l.rva >= functionStart) {
            loc.file = sources_[l.source];
            loc.line = l.line;
            const auto first = std::lower_bound(lines_.begin(), lines_.end(), functionStart,
                                                [](const Line& e, std::uint32_t v) { return e.rva < v; });
            if (first != lines_.end() && first->source == l.source && first->line <= l.line) {
                loc.functionLine = first->line;
            }
        }
    }
    return loc;
}

namespace {

void PutLe32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
}

std::uint32_t GetLe32(std::string_view in) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) {
        v = (v << 8) | static_cast<unsigned char>(in[static_cast<std::size_t>(i)]);
    }
    return v;
}

} // namespace

std::string PackSymbolData(std::string_view text) {
    uLongf packedSize = compressBound(static_cast<uLong>(text.size()));
    std::string packed(packedSize, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(text.data()),
                  static_cast<uLong>(text.size()), Z_BEST_COMPRESSION) != Z_OK) {
        return {};
    }
    packed.resize(packedSize);
    std::string out(kPackedSymbolsMagic);
    PutLe32(out, static_cast<std::uint32_t>(text.size()));
    PutLe32(out, static_cast<std::uint32_t>(packed.size()));
    return out + packed;
}

std::optional<std::string> UnpackSymbolData(std::string_view block) {
    constexpr std::uint32_t kMaxText = 64u * 1024 * 1024;
    if (!block.starts_with(kPackedSymbolsMagic) || block.size() < kPackedSymbolsMagic.size() + 8) {
        return std::nullopt;
    }
    block.remove_prefix(kPackedSymbolsMagic.size());
    const std::uint32_t textSize = GetLe32(block);
    const std::uint32_t packedSize = GetLe32(block.substr(4));
    block.remove_prefix(8);
    if (textSize > kMaxText || packedSize > block.size()) {
        return std::nullopt;
    }
    std::string text(textSize, '\0');
    uLongf produced = textSize;
    if (uncompress(reinterpret_cast<Bytef*>(text.data()), &produced, reinterpret_cast<const Bytef*>(block.data()),
                   packedSize) != Z_OK ||
        produced != textSize) {
        return std::nullopt;
    }
    return text;
}

namespace {

// "F <rva> <name>" for every function in nm's output (text symbols only).
void AppendFunctionRows(std::string_view nmOutput, std::uint64_t imageBase, std::string& out) {
    for (std::string_view line : SplitLines(nmOutput)) {
        std::string_view rest = line;
        const auto rva = RvaOf(NextField(rest), imageBase);
        const std::string_view type = NextField(rest);
        const std::string_view name = TrimLeft(rest);
        if (!rva || (type != "T" && type != "t") || name.empty() || name.starts_with('.')) {
            continue;
        }
        out.append("F ").append(Hex(*rva)).append(" ");
        if (name.size() > kMaxNameLength) {
            out.append(name.substr(0, kMaxNameLength - 3)).append("...");
        } else {
            out.append(name);
        }
        out.append("\n");
    }
}

// Turns objdump's decoded line rows into "S <index> <file>" and "L <rva> <line> <index>" rows. objdump prints
// "CU: <compile unit path>:" before each unit's rows ("<path>:" when rows of an included file follow), then rows of
// "<file> <line> <address> [view] [x]". Rows of units outside our source tree are skipped.
class LineRowWriter {
public:
    LineRowWriter(std::uint64_t imageBase, std::span<const std::string> ownFolders, std::string& out)
        : imageBase_(imageBase), ownFolders_(ownFolders), out_(out) {}

    void Take(std::string_view line) {
        if (line.starts_with("CU: ") && line.ends_with(':')) {
            ownUnit_ = IsOwnPath(line.substr(4), ownFolders_);
            ownFile_ = ownUnit_;
            lastSource_ = UINT32_MAX;
        } else if (line.ends_with(':') && line.find(' ') == std::string_view::npos) {
            // Rows of an included file follow: kept only for our own headers, not the library's templates.
            ownFile_ = ownUnit_ && IsOwnPath(line, ownFolders_);
            lastSource_ = UINT32_MAX;
        } else if (ownFile_) {
            TakeRow(line);
        }
    }

private:
    void TakeRow(std::string_view line) {
        std::string_view rest = line;
        const std::string_view file = NextField(rest);
        const auto number = ParseNumber(NextField(rest), 10);
        const std::string_view addressField = NextField(rest);
        const auto rva = addressField.starts_with("0x") ? RvaOf(addressField, imageBase_) : std::nullopt;
        if (!number || !rva) {
            return;
        }
        const std::uint32_t source = SourceIndex(file);
        if (source == lastSource_ && *number == lastLine_) {
            return; // same line again: the earlier entry already covers this address
        }
        lastSource_ = source;
        lastLine_ = *number;
        out_.append("L ").append(Hex(*rva)).append(" ").append(std::to_string(*number));
        out_.append(" ").append(std::to_string(source)).append("\n");
    }

    std::uint32_t SourceIndex(std::string_view file) {
        auto [it, inserted] =
            sourceIndex_.try_emplace(std::string(file), static_cast<std::uint32_t>(sourceIndex_.size()));
        if (inserted) {
            out_.append("S ").append(std::to_string(it->second)).append(" ").append(file).append("\n");
        }
        return it->second;
    }

    std::uint64_t imageBase_;
    std::span<const std::string> ownFolders_;
    std::string& out_;
    std::map<std::string, std::uint32_t, std::less<>> sourceIndex_;
    bool ownUnit_ = false;
    bool ownFile_ = false;
    std::uint32_t lastLine_ = 0;
    std::uint32_t lastSource_ = UINT32_MAX;
};

} // namespace

std::string BuildSymbolData(std::string_view nmOutput, std::string_view decodedLines, std::uint64_t imageBase,
                            std::span<const std::string> ownFolders) {
    std::string out(kSymbolDataMagic);
    AppendFunctionRows(nmOutput, imageBase, out);
    LineRowWriter lineRows(imageBase, ownFolders, out);
    for (std::string_view line : SplitLines(decodedLines)) {
        lineRows.Take(line);
    }
    return out;
}

} // namespace sigilbox::crash
