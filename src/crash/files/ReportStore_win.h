// The Windows half of the error-report store: bugreport.txt read, merged and replaced safely under its lock.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "crash/files/ReportStore.h"

namespace sigilbox::crash {

// The error-report file: store a report (merged with an earlier one of the same key, StoreReport), replaced
// safely. Returns the count of occurrences, or 0 when the file could not be written (silently skipped).
int SaveReport(const std::wstring& path, const std::string& key, const std::wstring& text, bool newOccurrence,
               std::size_t sizeLimit, const TypedEntries& entries = {});
// The same for a text that names its count of occurrences: made once, under the lock, with the merged count.
using TextOfCount = std::function<std::wstring(int count)>;
int SaveReport(const std::wstring& path, const std::string& key, const TextOfCount& text, bool newOccurrence,
               std::size_t sizeLimit, const TypedEntries& entries = {});

// After a mail went out with the error-report file attached (DelBugRepFile): takes the reports that went out out of
// the file, under the same lock as SaveReport, and deletes the file when nothing else is left. `sent` is the file's
// content as the mail program got it; reports stored since stay. False when the file could not be changed.
bool RemoveSentReports(const std::wstring& path, const std::string& sent);

// Runs `work` while holding the lock that SaveReport and RemoveSentReports hold for `path`'s file (a mutex every
// logon session on the machine sees); false, and `work` not run, when the lock could not be had within its bound.
// Past that bound a save writes nothing.
bool WhileHoldingReportFileLock(const std::wstring& path, const std::function<void()>& work);

} // namespace sigilbox::crash
