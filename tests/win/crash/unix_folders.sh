#!/usr/bin/env bash
# Runs the cases of win_crash_faults that need folders a Windows program cannot make under Wine:
#  - a copy of a fault program in a folder that cannot be written, as an installation under Program Files is for a
#    user. Wine maps Windows access to the Unix one, and root writes through a mode of 555, so for root the folder
#    is made immutable (chattr +i) instead;
#  - a work folder that is a link to another folder (Wine shows a Unix symbolic link as a reparse point).
#   unix_folders.sh <win_crash_faults.exe> <folder of the fault programs>
set -uo pipefail
tests_exe=$1
programs=$2
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
dir=${SIGILBOX_WINE_DIR:-$root/build/win32/wine}
# shellcheck disable=SC1091
. "$dir/session.env"

readonly_dir=$(mktemp -d "${TMPDIR:-/tmp}/sigilbox-readonly.XXXXXX")
link_target=$(mktemp -d "${TMPDIR:-/tmp}/sigilbox-linked.XXXXXX")
temp_unix=$(winepath -u "$(wine cmd /c echo %TEMP% | tr -d '\r')" 2>/dev/null)
link="$temp_unix/linked_work"
cleanup() {
    chattr -i "$readonly_dir" 2>/dev/null
    chmod 755 "$readonly_dir"
    rm -rf "$readonly_dir" "$link_target"
    rm -f "$link"
}
trap cleanup EXIT

cp "$programs/fault_cpp_exception.exe" "$programs/fault_both_heaps_broken.exe" "$programs/fault_guard_fault.exe" \
    "$readonly_dir/"
chmod 555 "$readonly_dir"
filter=CrashFaults.AWorkFolderThatIsALinkIsNotEmptied
if touch "$readonly_dir/probe" 2>/dev/null; then
    rm -f "$readonly_dir/probe"
    chattr +i "$readonly_dir" 2>/dev/null
fi
if touch "$readonly_dir/probe" 2>/dev/null; then
    rm -f "$readonly_dir/probe"
    echo "this file system offers no folder that cannot be written: the read-only case is left out"
else
    filter="$filter:CrashFaults.ReportGoesToTheUsersFolderWhenTheExecutablesFolderIsReadOnly"
    filter="$filter:CrashFaults.ShortReportsGoToTheUsersFolderWhenTheExecutablesFolderIsReadOnly"
fi

# A name as the reporter names its own files, of a process id that no process has: emptying a real work folder would
# delete it.
touch "$link_target/keep.txt" "$link_target/4000000000-screenshot.png"
rm -rf "$link"
ln -s "$link_target" "$link"

to_windows() { echo "Z:${1//\//\\}"; }
SIGILBOX_READONLY_EXE="$(to_windows "$readonly_dir")\\fault_cpp_exception.exe" \
SIGILBOX_LINK_TARGET="$(to_windows "$link_target")" \
    "$root/tools/wine-run.sh" "$tests_exe" "$programs" --gtest_filter="$filter"
