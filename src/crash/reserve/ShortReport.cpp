/*
 * Formats the facts of a fault as one framed block of text, appending each piece in order to the
 * caller's FixedText. FormatShortReport writes the frame and the labelled lines, and leaves the
 * merge key to AddKey and each address to AddPlace, which serves the fault's own place and the
 * stack's return addresses alike.
 */
#include "crash/reserve/ShortReport.h"

namespace sigilbox::crash {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

// "00000001400012AB fault.exe +0x12AB, faults::Fault() +0x1A"
void AddPlace(const ShortPlace& place, int pointerDigits, FixedText& out) {
    out.AddHex(place.address, pointerDigits);
    // Without a module there is no offset to give, so the bare address is the whole entry.
    if (place.module.empty()) {
        return;
    }
    out.Add(" ").AddUtf16(place.module).Add(" +0x").AddHex(place.moduleOffset);
    if (!place.function.empty()) {
        out.Add(", ").Add(place.function).Add(" +0x").AddHex(place.functionOffset);
    }
}

// The same kind at the same module-relative place: a repeat of this short report merges with it.
void AddKey(const ShortFacts& facts, FixedText& out) {
    // Code C0000005 at offset 12AB of fault.exe gives "short report C0000005 @
    // fault.exe+000012AB". The load address stays out, since it can differ between runs.
    out.AddLabel("duplicate key").Add("short report ").AddHex(facts.code, 8).Add(" @ ");
    if (facts.place.module.empty()) {
        out.AddHex(facts.place.address, facts.pointerDigits);
    } else {
        out.AddUtf16(facts.place.module).Add("+").AddHex(facts.place.moduleOffset, 8);
    }
    out.Add(kLineEnd);
}

} // namespace

void FormatShortReport(const ShortFacts& facts, FixedText& out) noexcept {
    out.Add("--- report begin ---").Add(kLineEnd);
    AddKey(facts, out);
    out.AddLabel("count").Add("1").Add(kLineEnd);
    out.AddLabel("short report").Add(facts.why).Add(kLineEnd);
    out.AddLabel("exception code").AddHex(facts.code, 8).Add(kLineEnd);
    out.AddLabel("exception address");
    AddPlace(facts.place, facts.pointerDigits, out);
    out.Add(kLineEnd);
    out.AddLabel("thread").AddDecimal(facts.threadId);
    if (!facts.threadRole.empty()) {
        out.Add(" (").Add(facts.threadRole).Add(")");
    }
    out.Add(kLineEnd);
    out.Add("return addresses on the thread's stack:").Add(kLineEnd);
    for (const ShortPlace& place : facts.returnAddresses) {
        out.Add("  ");
        AddPlace(place, facts.pointerDigits, out);
        out.Add(kLineEnd);
    }
    out.Add("--- report end ---").Add(kLineEnd);
}

} // namespace sigilbox::crash
