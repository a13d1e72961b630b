// sigilbox-gen: prints passwords of either generator, one a line in UTF-8, keyed from the system's secure source.
// It takes the settings of the window, so the output can be checked statistically and the generators timed.
// Its input must be unambiguous: anything it does not take as written (an unknown option, a number that is no
// option's value) ends it with exit code 2, and every length it lowers or caps is reported on stderr.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ui/Sigilbox_MainForm.h"
#include "util/VexStrings.h"

namespace {

using namespace sigilbox;

// What ParseOptions gathers and Run acts on. The initial values stand for a run without arguments.
// Once pronounceable holds a value, Run takes the other generator and reads neither settings nor
// length.
struct Options {
    ComplexPasswordSettings settings;
    // Turns true at the first named class, so that NameClass clears the default classes once and
    // not at every call.
    bool classNamed = false;
    std::int32_t length = 10;
    // Any value selects the pronounceable generator, even zero or a negative one; only the empty
    // optional means the character pool.
    std::optional<std::int32_t> pronounceable;
    long long count = 1;
};

// Appends one character as one, two or three bytes, chosen by its value. U+00E4 takes the middle
// branch: 0xE4 >> 6 is 3, giving 0xC3, and its low six bits are 0x24, giving 0xA4.
void AppendUtf8(std::string& out, char16_t c) {
    // Both generators draw from the Basic Multilingual Plane only: no surrogate pairs occur.
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        // Four, six and six bits go into the three bytes: U+20AC becomes E2 82 AC.
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string ToUtf8(std::u16string_view text) {
    std::string out;
    for (const char16_t c : text) {
        AppendUtf8(out, c);
    }
    return out;
}

constexpr char kHelp[] =
    "usage: sigilbox-gen [options]\n"
    "Prints passwords, one a line in UTF-8. Without options: one password of the window's defaults.\n"
    "  --count N            print N passwords (default 1)\n"
    "  --length L           length of a character-pool password (default 10)\n"
    "  --upper --lower --digits --special\n"
    "                       the character classes; naming any selects exactly those named\n"
    "                       (default: upper, lower and digits)\n"
    "  --classes ulds       the same with letters: u upper, l lower, d digits, s special\n"
    "  --no-zero | --zero   leave out o, O and 0, or keep them (default --no-zero)\n"
    "  --similar | --no-similar\n"
    "                       keep I, l and 1, or leave them out (default --no-similar)\n"
    "  --no-repeat | --repeat\n"
    "                       no character twice (the length is lowered to the pool size), or repeats allowed\n"
    "                       (default --no-repeat; a length above 999 is capped to 999)\n"
    "  --pronounceable L    a pronounceable password of length L instead (capped to 999)\n"
    "  --help               this text\n"
    "Exit codes: 0 done, 1 no secure random source or output failed, 2 wrong arguments or no class named.\n";

// One line on stderr and exit code 2: the caller gave something this program does not take as written.
[[noreturn]] void Usage(const std::string& problem) {
    std::fprintf(stderr, "sigilbox-gen: %s (see --help)\n", problem.c_str());
    std::exit(2);
}

// Accepts text only if strtoll consumes it to the end. It reads in base 10, so "010" is ten;
// leading blanks and a sign pass, as strtoll allows them. Bad text does not return to the caller,
// since Usage exits.
long long ParseNumber(const char* text) {
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would make
    // a good number look out of range.
    errno = 0;
    const long long value = std::strtoll(text, &end, 10);
    // The three tests catch different input: "" leaves end at text, "12x" stops at the x, and a
    // value too large for long long comes back clamped with ERANGE.
    if (end == text || *end != '\0' || errno == ERANGE) {
        Usage(std::string("not a number: ") + text);
    }
    return value;
}

// The range is checked before the cast, which would otherwise turn 4294967306 into 10. Negative
// lengths pass through here.
std::int32_t ParseLength(const char* text) {
    const long long value = ParseNumber(text);
    if (value < INT32_MIN || value > INT32_MAX) {
        Usage(std::string("length out of range: ") + text);
    }
    return static_cast<std::int32_t>(value);
}

// The first call clears all four classes, later calls only add. Thus "--upper --digits" ends with
// exactly these two, while the lower case set by default is gone.
void NameClass(Options& options, bool ComplexPasswordSettings::*member) {
    if (!options.classNamed) {
        options.settings.upperCase = options.settings.lowerCase = false;
        options.settings.digits = options.settings.specialChars = false;
        options.classNamed = true;
    }
    options.settings.*member = true;
}

// Reads the arguments from left to right: of contradicting or repeated options the last wins,
// whereas classes add up. The first bad argument ends the program, so --help works only if nothing
// before it was wrong.
Options ParseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Captures i by reference, so taking the value also moves the loop past it. The next
        // argument is taken even if it starts with a dash: "--length -5" yields -5.
        const auto value = [&]() -> const char* {
            if (i + 1 >= argc) {
                Usage(std::string(arg) + " needs a value");
            }
            return argv[++i];
        };
        if (arg == "--upper") {
            NameClass(options, &ComplexPasswordSettings::upperCase);
        } else if (arg == "--lower") {
            NameClass(options, &ComplexPasswordSettings::lowerCase);
        } else if (arg == "--digits") {
            NameClass(options, &ComplexPasswordSettings::digits);
        } else if (arg == "--special") {
            NameClass(options, &ComplexPasswordSettings::specialChars);
        } else if (arg == "--classes") {
            for (const char c : std::string_view(value())) {
                switch (c) {
                case 'u':
                    NameClass(options, &ComplexPasswordSettings::upperCase);
                    break;
                case 'l':
                    NameClass(options, &ComplexPasswordSettings::lowerCase);
                    break;
                case 'd':
                    NameClass(options, &ComplexPasswordSettings::digits);
                    break;
                case 's':
                    NameClass(options, &ComplexPasswordSettings::specialChars);
                    break;
                default:
                    Usage("--classes takes the letters u, l, d and s");
                    break;
                }
            }
        } else if (arg == "--no-zero" || arg == "--zero") {
            options.settings.noZero = arg == "--no-zero";
        } else if (arg == "--similar" || arg == "--no-similar") {
            options.settings.includeSimilarChars = arg == "--similar";
        } else if (arg == "--no-repeat" || arg == "--repeat") {
            options.settings.noRepeat = arg == "--no-repeat";
        } else if (arg == "--length") {
            options.length = ParseLength(value());
        } else if (arg == "--pronounceable") {
            options.pronounceable = ParseLength(value());
        } else if (arg == "--count") {
            options.count = ParseNumber(value());
            // Zero is allowed and prints no passwords.
            if (options.count < 0) {
                Usage("the count cannot be negative");
            }
        } else if (arg == "--help") {
            std::fputs(kHelp, stdout);
            std::exit(0);
        } else if (!arg.empty() && arg[0] != '-') {
            Usage("unexpected argument " + std::string(arg) + ": numbers go with --count or --length");
        } else {
            // An empty argument ends up here as well, because the branch above tests for emptiness
            // before it reads arg[0].
            Usage("unknown option " + std::string(arg));
        }
    }
    return options;
}

// Collects the output and writes it in large blocks: one flush per line would dominate the time.
class Output {
public:
    // The buffer is checked only at line ends, so it may exceed kBlock by one line. A line of 999
    // three-byte characters and its newline needs 2998 bytes, which the extra 4096 hold without a
    // reallocation.
    Output() { buffer_.reserve(kBlock + 4096); }
    // Writes the last, partly filled block when Run returns or an exception unwinds it.
    ~Output() { Flush(); }
    std::string& Buffer() { return buffer_; }
    void EndLine() {
        buffer_ += '\n';
        if (buffer_.size() >= kBlock) {
            Flush();
        }
    }
    // A short write ends the program with code 1 at once, even from the destructor, where Run's
    // own return value would otherwise stand.
    void Flush() {
        if (!buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), stdout) != buffer_.size()) {
            std::exit(1);
        }
        buffer_.clear();
    }

private:
    static constexpr std::size_t kBlock = 1 << 16;
    std::string buffer_;
};

// Returns the exit code. The generator must be seeded and found keyed before anything is drawn, so
// without a secure source no password is printed.
int Run(const Options& options) {
    SeedRandom();
    if (!ProcessRandom().IsKeyed()) {
        std::fputs("sigilbox-gen: the system's secure random source is not available\n", stderr);
        return 1;
    }
    Output out;
    if (options.pronounceable) {
        // Bounded as the window bounds a typed length.
        const std::int32_t length = std::min(*options.pronounceable, kMaxPasswordLength);
        if (length != *options.pronounceable) {
            std::fprintf(stderr, "sigilbox-gen: length %d capped to %d\n", *options.pronounceable, length);
        }
        WipingU16String password;
        for (long long i = 0; i < options.count; ++i) {
            password.clear();
            MakePronounceable(length, false, ProcessRandom(), password);
            for (const char16_t c : password.view()) {
                AppendUtf8(out.Buffer(), c);
            }
            out.EndLine();
        }
        return 0;
    }
    if (!HasCharacterClass(options.settings)) {
        std::fprintf(stderr, "sigilbox-gen: %s\n", ToUtf8(kNoClassMessage).c_str());
        return 2;
    }
    // Pool and length are the same for every password, so they are worked out once, and a changed
    // length is reported once rather than per line.
    const std::u16string pool = BuildPool(options.settings);
    const PasswordLengthDecision decision =
        DecidePasswordLength(options.length, static_cast<std::int32_t>(pool.size()), options.settings.noRepeat);
    if (decision.showLengthLimitMessage) {
        std::fprintf(stderr, "sigilbox-gen: length %d lowered to the pool size %d (no repeated characters)\n",
                     options.length, decision.length);
    } else if (decision.length != options.length) {
        std::fprintf(stderr, "sigilbox-gen: length %d capped to %d\n", options.length, decision.length);
    }
    std::string& buffer = out.Buffer();
    // Encodes each drawn character straight into the output buffer, with no password string in
    // between. It refers to the buffer inside out, so it must not outlive out.
    const std::function<void(char16_t)> append = [&buffer](char16_t c) { AppendUtf8(buffer, c); };
    for (long long i = 0; i < options.count; ++i) {
        DrawPoolCharacters(pool, decision.length, options.settings.noRepeat, ProcessRandom(), append);
        out.EndLine();
    }
    return 0;
}

} // namespace

// Catching here also ensures that the stack unwinds, so Output still writes the lines collected
// before an exception.
int main(int argc, char** argv) {
    try {
        return Run(ParseOptions(argc, argv));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sigilbox-gen: %s\n", e.what());
        return 1;
    }
}
