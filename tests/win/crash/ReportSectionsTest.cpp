// The sections of real reports, not just their header: each fault program of the table runs once, and its report is
// read against what the program says about itself (its image base), against its file (the code bytes, the call
// before each return address) and against what this test sees of the process and the machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "CrashTestDriver.h"
#include "base/Bytes.h"
#include "crash/report/CallInstruction.h"

namespace sigilbox::crashtest {
namespace {

constexpr DWORD kDialogTimeoutMs = 20000;
// The fault programs have the bitness of this test: an address has all digits of a pointer.
const std::string kAddress = "([0-9A-F]{" + std::to_string(2 * sizeof(void*)) + "})";

std::string ProgramPath(const std::string& kind) {
    return testing::internal::GetArgvs().at(1) + "/fault_" + kind + ".exe";
}

struct ReportCase {
    const char* kind;         // fault_<kind>.exe
    const char* dumpFunction; // a function of the program that the stack dump names; null: no stack dump
    int listingLimit;         // the program's LimitDisAsm; 0: ShowDisAsm is off, no failing code
    const char* place;        // the function the header's exception address names
    bool afterCall;           // no processor context: the exception address is the return address after a call
    bool hexDump;             // FormatDisAsm is off: the failing code as bytes, not instructions
};

void PrintTo(const ReportCase& c, std::ostream* out) {
    *out << c.kind;
}

// The secret_ programs keep a password-like text in stack buffers of the fault's callers (faults/Faults.cpp). The
// stack dump of a C++ exception starts where it was caught: the throwing frames are gone, the window procedure that
// caught it is there. Abort, a pure virtual call and std::terminate name the program's function that called into
// the run-time library, past the reporter's handler and the library's frames. The access violation comes again,
// built with other settings (CMakeLists.txt).
const ReportCase kCases[] = {
    // a processor fault, with its context
    {"secret_access_violation", "faults::WideSecretThen", 50, "faults::FaultAccessViolation()", false, false},
    // no context: where it was thrown
    {"secret_cpp_exception", "FaultWindowProc", 50, "faults::FaultCppException()", true, false},
    // thrown inside the run-time library: the program's function that called it
    {"out_of_range", "FaultWindowProc", 50, "faults::FaultOutOfRange()", true, false},
    // no context: where abort was called
    {"secret_abort", "faults::FaultAbort", 50, "faults::FaultAbort()", true, false},
    {"pure_virtual", "faults::Base::CallHook", 50, "faults::Base::CallHook()", true, false},
    {"terminate", "faults::FaultTerminate", 50, "faults::FaultTerminate()", true, false},
    // LimitDisAsm = 3, StackDump = false
    {"listing3_no_dump", nullptr, 3, "faults::FaultAccessViolation()", false, false},
    // ShowDisAsm = false
    {"no_listing", "faults::WideSecretThen", 0, "faults::FaultAccessViolation()", false, false},
    // FormatDisAsm = false
    {"hex_listing", "faults::WideSecretThen", 50, "faults::FaultAccessViolation()", false, true},
};

// --- Reading the report -------------------------------------------------------------------------------------

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    for (std::size_t end; (end = text.find("\r\n", pos)) != std::string::npos; pos = end + 2) {
        lines.push_back(text.substr(pos, end - pos));
    }
    return lines;
}

// The lines of section `title`: after its heading "title:" up to the blank line before the next section or the
// end of the report; nothing when it is absent.
std::optional<std::vector<std::string>> Section(const std::string& report, const std::string& title) {
    const std::vector<std::string> lines = Lines(report);
    auto line = std::find(lines.begin(), lines.end(), title + ":");
    if (line == lines.end()) {
        return std::nullopt;
    }
    std::vector<std::string> body;
    for (++line; line != lines.end() && !line->empty() && !line->starts_with("--- report end"); ++line) {
        body.push_back(*line);
    }
    return body;
}

// The value of a header row ("label", blanks to the column, ": value").
std::string HeaderValue(const std::string& report, const std::string& label) {
    for (const std::string& line : Lines(report)) {
        const std::size_t colon = line.find(": ");
        if (line.starts_with(label + " ") && colon != std::string::npos &&
            line.find_first_not_of(' ', label.size()) == colon) {
            return line.substr(colon + 2);
        }
    }
    return {};
}

std::uintptr_t HexValue(const std::string& digits) {
    return static_cast<std::uintptr_t>(std::stoull(digits, nullptr, 16));
}

std::string FileNamePart(const std::string& path) {
    return path.substr(path.find_last_of('\\') + 1);
}

struct ModuleLine {
    std::uintptr_t base = 0;
    std::uintptr_t size = 0;
    std::string path;
};

std::vector<ModuleLine> ParseModules(const std::vector<std::string>& lines) {
    const std::regex format("  " + kAddress + " ([0-9A-F]{8})  ([A-Za-z]:\\\\.+)");
    std::vector<ModuleLine> modules;
    for (const std::string& line : lines) {
        std::smatch m;
        if (!std::regex_match(line, m, format)) {
            ADD_FAILURE() << "not a module line: \"" << line << "\"";
            continue;
        }
        modules.push_back({HexValue(m[1]), HexValue(m[2]), m[3]});
    }
    return modules;
}

const ModuleLine* ModuleNamed(const std::vector<ModuleLine>& modules, const std::string& fileName) {
    for (const ModuleLine& m : modules) {
        if (Lower(FileNamePart(m.path)) == Lower(fileName)) {
            return &m;
        }
    }
    return nullptr;
}

// --- The program's file as the loader maps it ---------------------------------------------------------------

// The sections of a PE file laid out at their RVAs, with the base relocations applied for the base the program was
// loaded at: the bytes its code has in memory.
class MappedImage {
public:
    MappedImage(const std::string& file, std::uintptr_t loadBase) {
        const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
        const std::size_t nt = Le32(bytes, 0x3C);
        const std::size_t optional = nt + 24;
        const bool pe32Plus = Le16(bytes, optional) == 0x20B;
        const std::uintptr_t preferred = pe32Plus ? Le64(bytes, optional + 24) : Le32(bytes, optional + 28);
        image_.assign(Le32(bytes, optional + 56), 0);
        const std::size_t headers = Le32(bytes, optional + 60);
        std::copy_n(bytes.begin(), std::min(headers, bytes.size()), image_.begin());
        const std::size_t sections = optional + Le16(bytes, nt + 20);
        for (std::size_t i = 0; i < Le16(bytes, nt + 6); ++i) {
            const std::size_t header = sections + 40 * i;
            const std::size_t length = std::min(Le32(bytes, header + 8), Le32(bytes, header + 16));
            const std::size_t at = Le32(bytes, header + 12);
            const std::size_t from = Le32(bytes, header + 20);
            if (Holds(bytes, from, length) && at + length <= image_.size()) {
                std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(from), length, image_.begin() + at);
            }
        }
        const std::size_t directory = optional + (pe32Plus ? 112 : 96) + 5 * 8; // the base relocation table
        Relocate(Le32(bytes, directory), Le32(bytes, directory + 4), loadBase - preferred);
    }

    std::size_t Size() const { return image_.size(); }
    // Nothing when the range is not inside the image.
    std::optional<std::vector<std::uint8_t>> Bytes(std::uintptr_t rva, std::size_t count) const {
        if (!Holds(image_, rva, count)) {
            return std::nullopt;
        }
        return std::vector<std::uint8_t>(image_.begin() + static_cast<std::ptrdiff_t>(rva),
                                         image_.begin() + static_cast<std::ptrdiff_t>(rva + count));
    }

private:
    static std::uint64_t Le64(std::span<const std::uint8_t> bytes, std::size_t at) {
        return Le32(bytes, at) | std::uint64_t{Le32(bytes, at + 4)} << 32;
    }

    void Relocate(std::size_t table, std::size_t size, std::uintptr_t delta) {
        if (delta == 0) {
            return;
        }
        constexpr unsigned kHighLow = 3, kDir64 = 10;
        for (std::size_t block = table; block + 8 <= table + size;) {
            const std::size_t page = Le32(image_, block);
            const std::size_t blockSize = Le32(image_, block + 4);
            for (std::size_t entry = block + 8; entry + 2 <= block + blockSize; entry += 2) {
                const unsigned type = Le16(image_, entry) >> 12;
                const std::size_t at = page + (Le16(image_, entry) & 0xFFF);
                const std::size_t width = type == kHighLow ? 4 : type == kDir64 ? 8 : 0;
                std::uint64_t value = width == 0 ? 0 : (width == 4 ? Le32(image_, at) : Le64(image_, at)) + delta;
                for (std::size_t i = 0; i < width; ++i, value >>= 8) {
                    image_.at(at + i) = static_cast<std::uint8_t>(value);
                }
            }
            block += std::max<std::size_t>(blockSize, 8);
        }
    }

    std::vector<std::uint8_t> image_;
};

// Whether a call instruction ends right before `rva` in the program's file: E8 with a target inside the image, or
// an FF /2 whose encoded form ends exactly there.
bool CallEndsAt(const MappedImage& image, std::uintptr_t rva) {
    crash::BytesBeforeReturn before{};
    const auto bytes = rva >= before.size() ? image.Bytes(rva - before.size(), before.size()) : std::nullopt;
    if (!bytes) {
        return false;
    }
    std::copy(bytes->begin(), bytes->end(), before.begin());
    const std::optional<std::int32_t> relative = crash::DirectCallDisplacement(before);
    return (relative && rva + static_cast<std::uintptr_t>(static_cast<std::intptr_t>(*relative)) < image.Size()) ||
           crash::IndirectCallEndsHere(before);
}

// --- Running the programs, once each ------------------------------------------------------------------------

struct ProgramRun {
    std::string report;
    std::string secret; // the password-like text the program kept on its stack
    DWORD processId = 0;
    std::string exePath; // of the copy that ran
    std::uintptr_t imageBase = 0;
    std::optional<MappedImage> image;
};

// Runs the program, answers its dialog with "Anwendung schließen" and keeps what the checks need.
ProgramRun RunProgram(const ReportCase& c) {
    ProgramRun run;
    ScratchCopy copy(ToWindowsPath(ProgramPath(c.kind)));
    run.secret = SecretFor(copy.Exe());
    Process process(copy.Exe(), SecretArgument(run.secret));
    run.processId = process.Id();
    run.exePath = WideToUtf8(copy.Exe());
    HWND dialog = WaitForWindow(process.Id(), kCrashWindowClass, L"", kDialogTimeoutMs);
    if (dialog == nullptr) {
        ADD_FAILURE() << "no error dialog";
        return run;
    }
    Click(ButtonWithText(dialog, L"Anwendung schließen"));
    EXPECT_EQ(process.WaitForExit(kDialogTimeoutMs), 1u);
    run.report = copy.ReadReport();
    const std::string base = copy.ReadImageBase();
    run.imageBase = base.empty() ? 0 : HexValue(base);
    run.image.emplace(ReadWholeFile(copy.Exe()), run.imageBase);
    return run;
}

const ProgramRun& RunOf(const ReportCase& c) {
    static std::map<std::string, ProgramRun> runs;
    auto found = runs.find(c.kind);
    if (found == runs.end()) {
        found = runs.emplace(c.kind, RunProgram(c)).first;
    }
    return found->second;
}

class ReportSections : public testing::TestWithParam<ReportCase> {
protected:
    void SetUp() override {
        run_ = &RunOf(GetParam());
        ASSERT_NE(run_->report.find("--- report end ---"), std::string::npos) << "one whole report";
        ASSERT_NE(run_->imageBase, 0u) << "the program wrote its image base";
    }
    const ProgramRun& R() const { return *run_; }

private:
    const ProgramRun* run_ = nullptr;
};

// --- The header -------------------------------------------------------------------------------------------------

// "exception address  : address +rva module  file line +n  function +0xoffset", and the duplicate key at that rva.
TEST_P(ReportSections, ExceptionAddressAndKeyNameTheFunctionThatFailed) {
    const std::string address = HeaderValue(R().report, "exception address");
    const std::regex format(kAddress + " \\+([0-9A-F]{8}) (\\S+) .*  (.+) \\+0x[0-9A-F]+");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(address, m, format)) << address;
    EXPECT_EQ(m[4].str(), std::string(GetParam().place));
    EXPECT_EQ(Lower(m[3]), Lower(FileNamePart(R().exePath)));
    const std::string key = HeaderValue(R().report, "duplicate key");
    EXPECT_NE(key.find(" @ " + m[3].str() + "+" + m[2].str() + " / "), std::string::npos) << key;
}

// --- The sections -------------------------------------------------------------------------------------------

TEST_P(ReportSections, ModulesListTheProgramAndTheSystemWithBaseSizeAndFullPath) {
    const auto section = Section(R().report, "modules");
    ASSERT_TRUE(section) << R().report.substr(0, 3000);
    std::vector<ModuleLine> modules = ParseModules(*section);
    const ModuleLine* exe = ModuleNamed(modules, FileNamePart(R().exePath));
    ASSERT_NE(exe, nullptr);
    EXPECT_EQ(Lower(exe->path), Lower(R().exePath));
    EXPECT_EQ(exe->base, R().imageBase) << "the base the program reports about itself";
    EXPECT_EQ(exe->size, R().image->Size()) << "the image size of its file";
    for (const char* system : {"ntdll.dll", "kernel32.dll"}) {
        EXPECT_NE(ModuleNamed(modules, system), nullptr) << system;
    }
    std::sort(modules.begin(), modules.end(), [](auto& a, auto& b) { return a.base < b.base; });
    for (std::size_t i = 0; i < modules.size(); ++i) {
        EXPECT_GT(modules[i].size, 0u) << modules[i].path;
        if (i + 1 < modules.size()) {
            EXPECT_LE(modules[i].base + modules[i].size, modules[i + 1].base) << "overlap: " << modules[i].path;
        }
    }
}

TEST_P(ReportSections, ProcessesNameTheProgramsOwnProcess) {
    const auto section = Section(R().report, "processes");
    ASSERT_TRUE(section);
    const std::regex format(" +([0-9]+)  (.+)");
    bool own = false;
    for (const std::string& line : *section) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, format)) << line;
        own = own || (std::stoul(m[1]) == R().processId && Lower(m[2]) == Lower(FileNamePart(R().exePath)));
    }
    EXPECT_TRUE(own) << "process " << R().processId << " " << FileNamePart(R().exePath);
}

TEST_P(ReportSections, HardwareGivesProcessorMemoryAndDisplayAsThisMachineHasThem) {
    const auto section = Section(R().report, "hardware");
    ASSERT_TRUE(section);
    SYSTEM_INFO system{};
    GetNativeSystemInfo(&system);
    MEMORYSTATUSEX memory{};
    memory.dwLength = sizeof memory;
    GlobalMemoryStatusEx(&memory);
    const std::regex processor("  processor +: (.+), ([0-9]+) logical processors");
    const std::regex physical("  physical memory +: ([0-9]+) MB total, ([0-9]+) MB free");
    const std::regex display("  display +: (.*)");
    int processors = 0, memories = 0, displays = 0;
    for (const std::string& line : *section) {
        SCOPED_TRACE(line);
        std::smatch m;
        if (std::regex_match(line, m, processor)) {
            ++processors;
            EXPECT_NE(m[1], "?") << "Wine gives the processor's name";
            EXPECT_EQ(std::stoul(m[2]), system.dwNumberOfProcessors);
        } else if (std::regex_match(line, m, physical)) {
            ++memories;
            EXPECT_EQ(std::stoull(m[1]), memory.ullTotalPhys >> 20);
            EXPECT_LE(std::stoull(m[2]), std::stoull(m[1]));
        } else if (std::regex_match(line, m, display)) {
            ++displays;
            EXPECT_FALSE(m[1].str().empty());
            EXPECT_NE(m[1], "?");
        } else {
            ADD_FAILURE() << "not a hardware row";
        }
    }
    EXPECT_EQ(processors, 1);
    EXPECT_EQ(memories, 1);
    EXPECT_GE(displays, 1);
}

// "slot: return address +rva module  file line  function": each a value on the stack right after a call.
TEST_P(ReportSections, StackDumpHoldsOnlyVerifiedReturnAddresses) {
    const auto section = Section(R().report, "stack dump");
    if (GetParam().dumpFunction == nullptr) {
        EXPECT_FALSE(section) << "StackDump = false leaves it out";
        EXPECT_TRUE(Section(R().report, "call stacks")) << "but nothing else";
        return;
    }
    ASSERT_TRUE(section);
    ASSERT_FALSE(section->empty());
    const std::vector<ModuleLine> modules = ParseModules(*Section(R().report, "modules"));
    const std::string exeName = FileNamePart(R().exePath);
    const std::regex format("  " + kAddress + ": " + kAddress + " \\+([0-9A-F]{8}) (\\S+).*");
    std::uintptr_t previousSlot = 0;
    bool named = false;
    for (const std::string& line : *section) {
        SCOPED_TRACE(line);
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, format));
        const std::uintptr_t slot = HexValue(m[1]), value = HexValue(m[2]), rva = HexValue(m[3]);
        EXPECT_EQ(slot % sizeof(void*), 0u);
        EXPECT_GT(slot, previousSlot) << "read upwards from the stack pointer";
        previousSlot = slot;
        const ModuleLine* module = ModuleNamed(modules, m[4]);
        ASSERT_NE(module, nullptr) << "a module of the modules section";
        EXPECT_EQ(value - module->base, rva);
        EXPECT_LT(rva, module->size);
        if (Lower(m[4]) == Lower(exeName)) {
            EXPECT_TRUE(CallEndsAt(*R().image, rva)) << "a call right before it in the program's file";
        }
        named = named || line.find(GetParam().dumpFunction) != std::string::npos;
    }
    EXPECT_TRUE(named) << GetParam().dumpFunction;
}

// The exports of a module loaded in this process, read from its export directory in memory: the start (RVA) of
// each exported function, forwarders left out.
std::vector<std::uintptr_t> ExportStarts(HMODULE module) {
    const auto base = reinterpret_cast<const std::uint8_t*>(module);
    const auto* nt =
        reinterpret_cast<const IMAGE_NT_HEADERS*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY& entry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    std::vector<std::uintptr_t> starts;
    if (entry.VirtualAddress == 0) {
        return starts;
    }
    const auto* directory = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + entry.VirtualAddress);
    const auto* functions = reinterpret_cast<const DWORD*>(base + directory->AddressOfFunctions);
    for (DWORD i = 0; i < directory->NumberOfFunctions; ++i) {
        if (functions[i] != 0 && functions[i] - entry.VirtualAddress >= entry.Size) {
            starts.push_back(functions[i]);
        }
    }
    return starts;
}

// "address +rva module  name +0xoffset": a frame in another module than the program's is named by the nearest
// export of that module, found in its export directory in memory. Each name is checked against the module as this
// test has it loaded: the export starts at the frame's offset less the one given, and no export lies between.
TEST_P(ReportSections, FramesInSystemModulesAreNamedByTheirNearestExport) {
    const auto section = Section(R().report, "call stacks");
    ASSERT_TRUE(section);
    const std::regex frame("  " + kAddress + " \\+([0-9A-F]{8}) (\\S+) +(.*)");
    const std::regex named("(\\S+) \\+0x([0-9A-F]+)(  \\(found by scanning\\))?");
    int checked = 0;
    for (const std::string& line : *section) {
        std::smatch m;
        const HMODULE module = std::regex_match(line, m, frame) && Lower(m[3]) != Lower(FileNamePart(R().exePath))
                                   ? GetModuleHandleA(m[3].str().c_str())
                                   : nullptr;
        if (module == nullptr) {
            continue; // a frame of the program, or of a module this test has not loaded
        }
        SCOPED_TRACE(line);
        const std::uintptr_t rva = HexValue(m[2]);
        const std::vector<std::uintptr_t> starts = ExportStarts(module);
        // A return address is looked up one byte back, the first frame of a thread is not: where the frame is an
        // export's first byte, either that export or the one before is the right name.
        std::uintptr_t before = 0, atOrBefore = 0;
        for (const std::uintptr_t start : starts) {
            before = start < rva && start > before ? start : before;
            atOrBefore = start <= rva && start > atOrBefore ? start : atOrBefore;
        }
        const std::string rest = m[4];
        std::smatch e;
        if (!std::regex_match(rest, e, named)) {
            EXPECT_EQ(before, 0u) << "no name although an export lies before";
            continue;
        }
        const std::string name = e[1];
        const FARPROC proc = name.starts_with("#")
                                 ? GetProcAddress(module, MAKEINTRESOURCEA(std::stoul(name.substr(1))))
                                 : GetProcAddress(module, name.c_str());
        ASSERT_NE(proc, nullptr) << name;
        const auto start = reinterpret_cast<std::uintptr_t>(proc) - reinterpret_cast<std::uintptr_t>(module);
        EXPECT_EQ(start, rva - HexValue(e[2])) << "the export starts where the offset says";
        EXPECT_TRUE(start == before || start == atOrBefore) << "the nearest export before the frame";
        ++checked;
    }
    EXPECT_GT(checked, 0) << "frames in ntdll, kernel32 or user32, named";
}

// The source line of the header's exception address, "Faults.cpp 21"; empty when it names none.
std::string HeaderSourceLine(const std::string& report) {
    const std::regex format(kAddress + " \\+[0-9A-F]{8} \\S+ +(\\S+ [0-9]+)(?: \\+[0-9]+)?  .+");
    std::smatch m;
    const std::string address = HeaderValue(report, "exception address");
    return std::regex_match(address, m, format) ? m[2].str() : std::string();
}

std::vector<std::uint8_t> ParseHexBytes(const std::string& text) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 2 <= text.size(); i += 3) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// FormatDisAsm = false: "> address  eight bytes", the code around the fault address as the program's file holds it.
void CheckHexDump(const std::vector<std::string>& section, std::uintptr_t fault, const ProgramRun& run) {
    const std::regex format("([> ]) " + kAddress + " ((?: [0-9A-F]{2}){8})");
    int marked = 0;
    std::uintptr_t expected = 0;
    for (const std::string& line : section) {
        SCOPED_TRACE(line);
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, format));
        const std::uintptr_t at = HexValue(m[2]);
        EXPECT_TRUE(expected == 0 || at == expected) << "eight bytes a line, no gaps";
        expected = at + 8;
        if (m[1] == ">") {
            ++marked;
            EXPECT_TRUE(fault >= at && fault < at + 8) << "the fault address " << std::hex << fault;
        }
        const auto bytes = run.image->Bytes(at - run.imageBase, 8);
        ASSERT_TRUE(bytes) << "inside the program's image";
        EXPECT_EQ(ParseHexBytes(m[3].str().substr(1) + " "), *bytes) << "the bytes of the program's file";
    }
    EXPECT_EQ(marked, 1);
}

// "> address  bytes  instruction  ; Faults.cpp 21": the code around the fault address of the header, one instruction
// after the other as the program's file holds them, the fault's marked: the faulting instruction itself, or after a
// call the call that ends at the return address. The source line in force at the mark is the header's, and direct
// calls name their targets.
TEST_P(ReportSections, FailingCodeIsTheProgramsCodeAroundTheFaultAddress) {
    const auto section = Section(R().report, "failing code");
    if (GetParam().listingLimit == 0) {
        EXPECT_FALSE(section) << "ShowDisAsm = false leaves it out";
        EXPECT_TRUE(Section(R().report, "stack dump")) << "but nothing else";
        return;
    }
    ASSERT_TRUE(section);
    ASSERT_FALSE(section->empty());
    EXPECT_LE(section->size(), static_cast<std::size_t>(GetParam().listingLimit)) << "LimitDisAsm";
    const std::uintptr_t fault = HexValue(HeaderValue(R().report, "exception address").substr(0, 2 * sizeof(void*)));
    if (GetParam().hexDump) {
        CheckHexDump(*section, GetParam().afterCall ? fault - 1 : fault, R());
        return;
    }
    const std::regex format("([> ]) " + kAddress + "  ((?:[0-9A-F]{2} )+) *([a-z].*)");
    const std::regex namedCall("call 0x[0-9a-f]+ <.+>.*");
    int marked = 0, directCalls = 0, namedCalls = 0;
    std::uintptr_t expected = 0;
    std::string source; // the source line in force
    for (const std::string& line : *section) {
        SCOPED_TRACE(line);
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, format)) << "an instruction of the program";
        const std::uintptr_t at = HexValue(m[2]);
        const std::vector<std::uint8_t> listed = ParseHexBytes(m[3]);
        EXPECT_TRUE(expected == 0 || at == expected) << "one instruction after the other";
        expected = at + listed.size();
        EXPECT_EQ(R().image->Bytes(at - R().imageBase, listed.size()), listed) << "the bytes of the program's file";
        const std::string text = m[4];
        if (const std::size_t comment = text.find("  ; "); comment != std::string::npos) {
            source = text.substr(comment + 4);
        }
        directCalls += text.starts_with("call 0x");
        namedCalls += std::regex_match(text, namedCall);
        if (m[1] == ">") {
            ++marked;
            EXPECT_EQ(GetParam().afterCall ? at + listed.size() : at, fault) << std::hex << fault;
            EXPECT_TRUE(!GetParam().afterCall || text.starts_with("call ")) << "the call that was running";
            EXPECT_EQ(source, HeaderSourceLine(R().report)) << "the line of the header";
        }
    }
    EXPECT_EQ(marked, 1);
    // Whether the listing holds a direct call depends on how the linker laid out the functions around the fault.
    if (GetParam().listingLimit >= 50 && directCalls > 0) {
        EXPECT_GT(namedCalls, 0) << "calls into the program's functions name them";
    }
}

// --- What the report must not hold --------------------------------------------------------------------------

TEST_P(ReportSections, APasswordOnTheStackNeverReachesTheReport) {
    for (const std::string& trace : SecretTraces(R().secret)) {
        EXPECT_EQ(R().report.find(trace), std::string::npos) << "\"" << trace << "\" is in the report";
    }
}

INSTANTIATE_TEST_SUITE_P(FaultPrograms, ReportSections, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ReportCase>& info) { return std::string(info.param.kind); });

} // namespace
} // namespace sigilbox::crashtest
