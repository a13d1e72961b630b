// The error-report file of this process: beside the executable where that folder can be written, else in the
// user's folder of the program (CrashFiles.h). The path that was written is the one the mail attaches.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "crash/files/ReportStore.h"
#include "crash/files/ReportStore_win.h"

namespace sigilbox::crash {

class ReportFile {
public:
    // `fileName` is the setting BugRepFile ("bugreport.txt").
    ReportFile(const std::wstring& exePath, const std::wstring& fileName);

    // SaveReport at the place that worked last, else at the others in order (creating the user's folder when it
    // comes to that). Returns the count of occurrences, or 0 when no place could be written.
    int Save(const std::string& key, const std::wstring& text, bool newOccurrence, std::size_t sizeLimit,
             const TypedEntries& entries = {});
    // Saves a new occurrence whose text names its count: it is rendered once, with the count its merge with the
    // earlier ones gives. Returns that count, or 0 when no place could be written.
    int SaveOccurrence(const std::string& key, const TextOfCount& render, std::size_t sizeLimit);

    // Decides where the reports go from the start, before any fault: the first place whose folder takes files (the
    // user's folder of the program is made when it comes to that). A short report, written with no heap to spare by
    // a writer that makes no folders, then has its place too.
    void ChooseWritablePlace();

    // The file last written or chosen; before that (or when nothing could be written) the place beside the
    // executable.
    const std::wstring& Path() const;
    // Makes Path() the file that short reports (the last-resort writer, which has no heap to find one) go to.
    void SendShortReportsHere() const;

private:
    int SaveRendered(const std::string& key, const TextOfCount& render, bool newOccurrence, std::size_t sizeLimit,
                     const TypedEntries& entries);

    std::wstring localAppData_; // read once: the user's folders below it are made on demand
    std::vector<std::wstring> candidates_;
    std::size_t written_ = 0;
};

} // namespace sigilbox::crash
