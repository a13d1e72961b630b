// The Windows API services of the version label: CreateFileW/ReadFile/SetFilePointer, DosDateTimeToFileTime, the
// version interface and the user's short date format.
#pragma once

#include <cstdint>
#include <string>

#include "util/ExeVersion.h"

namespace sigilbox {

std::uint32_t WindowsExeLinkTimestamp(const std::u16string& path);
bool WindowsFileVersionString(const std::u16string& path, std::u16string& text);
bool WindowsIsExistingFile(const std::u16string& path);
std::u16string WindowsRunningExecutablePath();
// The user's short date pattern as read from the locale at program start.
const std::u16string& UserShortDatePattern();
// A day formatted by GetDateFormatW with a date pattern; the user's short date pattern for the label.
std::u16string WindowsFormatDate(const CalendarDate& day, const std::u16string& pattern);
std::u16string WindowsFormatShortDate(const CalendarDate& day);
// The services above as one table, installed at start-up (InitializeVexUtils).
const ExeVersionServices& WindowsExeVersionServices();

} // namespace sigilbox
