// The facts a report states about the process and the machine, gathered through the Windows API. It reads no
// window texts: the password lives in an edit control and must not reach a report.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "crash/report/ReportSections.h"

namespace sigilbox::crash {

// This process's modules, the executable first.
std::vector<ModuleFacts> LoadedModules();
// Every running process; nothing when the system gives no list.
std::optional<std::vector<ProcessFacts>> RunningProcesses();
HardwareFacts ReadHardwareFacts();
// "10.0 build 19045" (with the service pack, if any); "?" when not known.
std::wstring WindowsVersion();
// The file version from the version resource of `path`, "1.1.0.21"; "?" when it has none.
std::wstring FileVersion(const std::wstring& path);
// The link time stamp in the executable's PE header.
std::uint32_t LinkTimestamp();
// "2026-12-15, 08:40:00,123"
std::wstring LocalTimeText();

} // namespace sigilbox::crash
