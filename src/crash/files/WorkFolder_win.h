// The crash reporter's work folder in the user's temporary folder (see CrashFiles.h for the rules).
#pragma once

#include <string>
#include <string_view>

namespace sigilbox::crash {

// Creates "<temp>\<executable name without extension>" when needed and returns it; empty when the name is not a
// plain file name or the folder is not a real folder (a junction or symbolic link): then nothing is kept there.
std::wstring PrepareWorkFolder(const std::wstring& exePath);

// Deletes the plain files of ours in `folder` that may go (CrashFiles.h); never a subfolder, never through a link,
// and nothing at all when the folder is a link. The folder is opened once and emptied through that handle.
void EmptyWorkFolder(const std::wstring& folder);

// "<folder>\<process id>-<name>", `name` one of kOwnWorkFiles (CrashFiles.h).
std::wstring OwnWorkFile(const std::wstring& folder, std::u16string_view name);

} // namespace sigilbox::crash
