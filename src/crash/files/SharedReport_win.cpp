/*
 * Keeps one report, its typed entries and its stored state behind a timed lock, so a caller that
 * cannot get it in time returns empty-handed or changes nothing. Publish only replaces the
 * document in memory; Store, SaveSoFar and Add also write it to the file. Once a write as a new
 * occurrence has succeeded, later ones reuse its count.
 */
#include "crash/files/SharedReport_win.h"

#include <algorithm>

namespace sigilbox::crash {

void SharedReport::Publish(const ReportDocument& part) {
    if (const Lock lock = Locked(); lock) {
        doc_ = part;
    }
}

void SharedReport::Store(ReportDocument built) {
    if (const Lock lock = Locked(); lock) {
        doc_ = std::move(built);
        SaveLocked();
    }
}

bool SharedReport::SaveSoFar() {
    const Lock lock = Locked();
    if (!lock || doc_.key.empty()) {
        return false;
    }
    if (!stored_) {
        doc_.sections.emplace_back(L"incomplete report",
                                   L"The report could not be completed in time; it ends with the section above.");
        SaveLocked();
    }
    return true;
}

std::wstring SharedReport::Text() {
    const Lock lock = Locked();
    return lock ? doc_.Render(count_) : std::wstring{};
}

std::wstring SharedReport::Add(TypedEntries entries) {
    const Lock lock = Locked();
    if (!lock) {
        return {};
    }
    // Kept as well as passed on: when the report is already stored, a later Store writes it again
    // with these entries.
    entries_ = std::move(entries);
    const std::wstring text = doc_.Render(count_);
    file_.Save(doc_.key, text, false, sizeLimit_, entries_);
    return text;
}

std::wstring SharedReport::Path() {
    const Lock lock = Locked();
    return lock ? file_.Path() : std::wstring{};
}

// A report seen before names its count, so a merged one is stored again (ReportFile::SaveOccurrence).
void SharedReport::SaveLocked() {
    if (stored_) {
        file_.Save(doc_.key, doc_.Render(count_), false, sizeLimit_, entries_);
        return;
    }
    const int count = file_.SaveOccurrence(
        doc_.key, [&](int n) { return doc_.Render(n); }, sizeLimit_);
    // A count of 0 leaves stored_ false, so the next save is again a new occurrence, while count_
    // stays at 1 for Render.
    count_ = std::max(count, 1);
    stored_ = count > 0;
    saved_ = saved_ || stored_;
    file_.SendShortReportsHere(); // a short report follows this one where it went
}

} // namespace sigilbox::crash
