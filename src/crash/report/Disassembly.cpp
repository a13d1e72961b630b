#include "crash/report/Disassembly.h"

#include <capstone/capstone.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <span>

namespace sigilbox::crash {

namespace {

// The longest x86 instruction: the decoder never gets more bytes than this for one.
constexpr std::size_t kMaxInstructionBytes = 15;
// A function start this close before the fault is decoded from; a farther one costs more than it tells.
constexpr std::uintptr_t kFunctionReach = 2048;
// Without a function start, decodes from this many neighbouring addresses before the fault are compared.
constexpr std::size_t kCandidates = 16;
// A decode from an address that is not an instruction boundary falls into step with the real instructions after a
// few of them; its first ones are not counted.
constexpr std::size_t kSettlingInstructions = 4;
// Bytes looked back per instruction listed before the fault: more than compiled x86 code takes on average.
constexpr std::uintptr_t kBytesPerInstruction = 8;
// The instruction bytes shown in a column this wide (longer instructions push their text to the right).
constexpr std::size_t kBytesColumn = 8 * 3;

// Instructions listed before the fault's own; after a call, the call itself is one of them.
std::size_t InstructionsBefore(const ListingFault& fault, int limit) {
    const std::size_t half = static_cast<std::size_t>(std::max(limit, 1) - 1) / 2;
    return fault.followsCall ? std::max<std::size_t>(half, 1) : half;
}

std::uintptr_t LookBehind(const ListingFault& fault, int limit) {
    return kBytesPerInstruction * (InstructionsBefore(fault, limit) + kSettlingInstructions) + kCandidates;
}

bool FunctionStartIsNear(const ListingFault& fault) {
    return fault.functionStart != 0 && fault.functionStart <= fault.address &&
           fault.address - fault.functionStart <= kFunctionReach;
}

int FormatInto(char* out, std::size_t size, const char* format, va_list arguments) {
    return std::vsnprintf(out, size, format, arguments);
}

// Capstone's handle and one instruction buffer, both in the memory handed in. Capstone keeps its memory functions
// process-wide: they are set right before the handle is opened, and it is closed before anyone can set others.
class Decoder {
public:
    Decoder(const DecoderMemory& memory, int pointerBytes) {
        cs_opt_mem functions{memory.allocate, memory.allocateZeroed, memory.reallocate, memory.release, FormatInto};
        if (cs_option(0, CS_OPT_MEM, reinterpret_cast<std::size_t>(&functions)) != CS_ERR_OK ||
            cs_open(CS_ARCH_X86, pointerBytes == 8 ? CS_MODE_64 : CS_MODE_32, &handle_) != CS_ERR_OK) {
            handle_ = 0;
            return;
        }
        cs_option(handle_, CS_OPT_DETAIL, CS_OPT_ON);
        instruction_ = cs_malloc(handle_);
    }
    ~Decoder() {
        if (instruction_ != nullptr) {
            cs_free(instruction_, 1);
        }
        if (handle_ != 0) {
            cs_close(&handle_);
        }
    }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    bool Ready() const { return instruction_ != nullptr; }

    // The instruction at `offset` (inside `code.bytes`); null when the bytes there start none.
    const cs_insn* At(const CodeView& code, std::size_t offset) {
        const std::uint8_t* bytes = code.bytes.data() + offset;
        std::size_t size = std::min(code.bytes.size() - offset, kMaxInstructionBytes);
        std::uint64_t address = code.start + offset;
        return cs_disasm_iter(handle_, &bytes, &size, &address, instruction_) ? instruction_ : nullptr;
    }

    // The target of a direct call; nothing for any other instruction.
    std::optional<std::uintptr_t> CallTarget(const cs_insn& instruction) const {
        if (instruction.detail == nullptr || !cs_insn_group(handle_, &instruction, CS_GRP_CALL) ||
            instruction.detail->x86.op_count != 1 || instruction.detail->x86.operands[0].type != X86_OP_IMM) {
            return std::nullopt;
        }
        return static_cast<std::uintptr_t>(instruction.detail->x86.operands[0].imm);
    }

private:
    csh handle_ = 0;
    cs_insn* instruction_ = nullptr;
};

// How many instructions lead from `from` exactly to `boundary` (offsets in the bytes); nothing when a byte on the
// way starts no instruction or an instruction runs across the boundary.
std::optional<std::size_t> InstructionsUpTo(Decoder& decoder, const CodeView& code, std::size_t from,
                                            std::size_t boundary) {
    std::size_t count = 0;
    std::size_t at = from;
    for (; at < boundary; ++count) {
        const cs_insn* instruction = decoder.At(code, at);
        if (instruction == nullptr) {
            return std::nullopt;
        }
        at += instruction->size;
    }
    return at == boundary ? std::optional(count) : std::nullopt;
}

// The offset `count` instructions after `from`, where every one of them is known to decode.
std::size_t Skip(Decoder& decoder, const CodeView& code, std::size_t from, std::size_t count) {
    for (; count > 0; --count) {
        from += decoder.At(code, from)->size;
    }
    return from;
}

// Decodes from neighbouring addresses before the boundary that land on it are compared by where their last `before`
// instructions start (their first few left out, which may be out of step): the start most of them agree on wins,
// on a tie the later one. Nothing when none lands on the boundary.
std::optional<std::size_t> AgreedStart(Decoder& decoder, const CodeView& code, std::size_t boundary, std::size_t back,
                                       std::size_t before) {
    std::array<std::size_t, kCandidates> starts{};
    std::size_t found = 0;
    for (std::size_t i = 0; i < kCandidates && i < back; ++i) {
        const std::size_t from = boundary - back + i;
        if (const std::optional<std::size_t> count = InstructionsUpTo(decoder, code, from, boundary)) {
            const std::size_t skipped = std::max(kSettlingInstructions, *count - std::min(*count, before));
            starts[found++] = skipped >= *count ? boundary : Skip(decoder, code, from, skipped);
        }
    }
    if (found == 0) {
        return std::nullopt;
    }
    std::size_t best = starts[0];
    std::ptrdiff_t bestVotes = 0;
    for (std::size_t i = 0; i < found; ++i) {
        const std::ptrdiff_t votes = std::count(starts.begin(), starts.begin() + found, starts[i]);
        if (votes > bestVotes || (votes == bestVotes && starts[i] > best)) {
            best = starts[i];
            bestVotes = votes;
        }
    }
    return best;
}

// Where the listing starts (an offset in the bytes): `before` instructions ahead of the boundary, decoded from the
// function's start when that is near, else from the agreed start of neighbouring decodes, else the boundary itself,
// which the processor reached and so is an instruction's start.
std::size_t ListingStartOffset(Decoder& decoder, const CodeView& code, const ListingFault& fault, int limit) {
    const std::size_t boundary = fault.address - code.start;
    const std::size_t before = InstructionsBefore(fault, limit);
    if (FunctionStartIsNear(fault) && fault.functionStart >= code.start) {
        const std::size_t from = fault.functionStart - code.start;
        if (const std::optional<std::size_t> count = InstructionsUpTo(decoder, code, from, boundary)) {
            return Skip(decoder, code, from, *count - std::min(*count, before));
        }
    }
    const std::size_t back = std::min<std::size_t>(boundary, LookBehind(fault, limit));
    return AgreedStart(decoder, code, boundary, back, before).value_or(boundary);
}

std::wstring Widened(const char* text) {
    std::wstring wide;
    for (; *text != '\0'; ++text) {
        wide += static_cast<wchar_t>(static_cast<unsigned char>(*text));
    }
    return wide;
}

// "> 00401234  8B 45 08                 text" ("  " in front when not marked).
std::wstring ListingLine(bool marked, std::uintptr_t address, std::span<const std::uint8_t> bytes,
                         const std::wstring& text, int pointerBytes) {
    std::wstring hex;
    for (const std::uint8_t b : bytes) {
        hex += Format(L"%02X ", b);
    }
    hex.resize(std::max(hex.size(), kBytesColumn), L' ');
    return (marked ? L"> " : L"  ") + AddressText(address, pointerBytes) + L"  " + hex + L" " + text + L"\r\n";
}

// Writes the lines from the chosen start on, one an instruction, a byte that starts none, or the end of what could
// be read.
class ListingWriter {
public:
    ListingWriter(Decoder& decoder, const CodeView& code, const ListingFault& fault, const ListingNames& names,
                  int pointerBytes)
        : decoder_(decoder), code_(code), names_(names), pointerBytes_(pointerBytes),
          marked_(fault.followsCall ? fault.address - 1 : fault.address) {}

    std::wstring Lines(std::size_t start, int limit) {
        std::wstring text;
        at_ = start;
        int lines = 0;
        if (marked_ - code_.start < start) {
            // After a call: no decode before the return address ended there, so the call is not known.
            text += ListingLine(true, marked_, {}, L"(no instruction found that ends here)", pointerBytes_);
            ++lines;
        }
        for (; lines < limit && !done_; ++lines) {
            text += NextLine();
        }
        return text;
    }

private:
    std::wstring NextLine() {
        if (at_ >= code_.bytes.size()) {
            done_ = true;
            return code_.cutOff ? ListingLine(false, Address(at_), {}, L"(not readable)", pointerBytes_) : L"";
        }
        if (const cs_insn* instruction = decoder_.At(code_, at_)) {
            return Advance(instruction->size, InstructionText(*instruction));
        }
        if (code_.bytes.size() - at_ < kMaxInstructionBytes) {
            // The instruction may go on past the bytes at hand: what follows is unknown, not "no instruction".
            done_ = true;
            return Advance(code_.bytes.size() - at_,
                           code_.cutOff ? L"(the rest is not readable)" : L"(the rest was not read)");
        }
        return Advance(1, L"(no instruction)");
    }

    std::wstring Advance(std::size_t size, const std::wstring& text) {
        const std::uintptr_t address = Address(at_);
        const std::wstring line =
            ListingLine(marked_ - address < size, address, code_.bytes.subspan(at_, size), text, pointerBytes_);
        at_ += size;
        return line;
    }

    std::wstring InstructionText(const cs_insn& instruction) {
        std::wstring text = Widened(instruction.mnemonic);
        if (instruction.op_str[0] != '\0') {
            text += L" " + Widened(instruction.op_str);
        }
        const std::optional<std::uintptr_t> target = decoder_.CallTarget(instruction);
        const std::wstring name = target && names_.callTarget ? names_.callTarget(*target) : std::wstring();
        if (!name.empty()) {
            text += L" <" + name + L">";
        }
        std::wstring source = names_.sourceLine ? names_.sourceLine(Address(at_)) : std::wstring();
        if (!source.empty() && source != lastSource_) {
            text += L"  ; " + source;
        }
        lastSource_ = std::move(source);
        return text;
    }

    std::uintptr_t Address(std::size_t offset) const { return code_.start + offset; }

    Decoder& decoder_;
    const CodeView& code_;
    const ListingNames& names_;
    const int pointerBytes_;
    const std::uintptr_t marked_;
    std::size_t at_ = 0;
    bool done_ = false;
    std::wstring lastSource_;
};

std::wstring Line(const std::wstring& text) {
    return L"  " + text + L"\r\n";
}

} // namespace

CodeRange ListingRange(const ListingFault& fault, int limit) {
    const std::uintptr_t back = LookBehind(fault, limit);
    CodeRange range{fault.address >= back ? fault.address - back : 0, 0};
    if (FunctionStartIsNear(fault)) {
        range.from = std::min(range.from, fault.functionStart);
    }
    const std::uintptr_t ahead = kMaxInstructionBytes * static_cast<std::uintptr_t>(std::max(limit, 0));
    const std::uintptr_t room = std::numeric_limits<std::uintptr_t>::max() - fault.address;
    range.to = fault.address + std::min(ahead, room);
    return range;
}

std::optional<std::wstring> DisassemblyText(const CodeView& code, const ListingFault& fault, int limit,
                                            const ListingNames& names, const DecoderMemory& memory, int pointerBytes) {
    if (!code.inLoadedCode || limit <= 0) {
        return Line(L"(not in loaded code)");
    }
    const std::uintptr_t marked = fault.followsCall ? fault.address - 1 : fault.address;
    if (fault.address < code.start || fault.address - code.start > code.bytes.size() ||
        marked - code.start >= code.bytes.size()) {
        return ListingLine(true, marked, {}, L"(not readable)", pointerBytes);
    }
    Decoder decoder(memory, pointerBytes);
    if (!decoder.Ready()) {
        return std::nullopt;
    }
    ListingWriter writer(decoder, code, fault, names, pointerBytes);
    return writer.Lines(ListingStartOffset(decoder, code, fault, limit), limit);
}

} // namespace sigilbox::crash
