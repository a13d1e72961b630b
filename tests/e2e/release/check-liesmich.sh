#!/usr/bin/env bash
# LIESMICH.txt as tools/make-liesmich.sh writes it into each zip, signed and unsigned, for both architectures:
#   check-liesmich.sh SOURCE_DIR
# UTF-8 with a byte-order mark and CRLF line ends, every placeholder filled, the title's underline as long as the
# title, what the program keeps named as the code names it (the registry key and its values, the report file and
# its per-user folder), and the way past SmartScreen's warning for an unsigned build only.
set -euo pipefail
source_dir=$1
export LC_ALL=C
fail() {
    echo "LIESMICH.txt ($variant): $*" >&2
    exit 1
}
# The text of a C++ string literal defined as NAME in FILE, with \\ as \.
literal() {
    sed -n "s/.*$1 = u\{0,1\}L\{0,1\}\"\(.*\)\";.*/\1/p" "$2" | sed 's/\\\\/\\/g'
}
contact_key=$(literal 'kContactKey\[\]' "$source_dir/src/crash/send/assistant/ContactStore_win.h")
report_folder=$(literal 'kPerUserFolder' "$source_dir/src/crash/files/CrashFiles.h")
name_value=$(literal 'kContactNameValue\[\]' "$source_dir/src/crash/send/assistant/ContactStore_win.cpp")
email_value=$(literal 'kContactEmailValue\[\]' "$source_dir/src/crash/send/assistant/ContactStore_win.cpp")
report_file=$(sed -n 's/^BugRepFile = "\(.*\)"$/\1/p' "$source_dir/res/crash/TCRASHREPORTER.txt")
for value in contact_key report_folder name_value email_value report_file; do
    [ -n "${!value}" ] || { variant=sources; fail "$value not found in the sources"; }
done

text=$(mktemp)
trap 'rm -f "$text"' EXIT
for variant in "x86 unsigned" "x86 signed" "x64 unsigned" "x64 signed"; do
    read -r name signed <<<"$variant"
    bash "$source_dir/tools/make-liesmich.sh" 1.2.3.4 "Bit ($name)" "$name" "Windows 7 oder neuer." "$signed" >"$text"
    [ "$(head -c 3 "$text" | od -An -tx1 | tr -d ' ')" = efbbbf ] || fail "no UTF-8 byte-order mark"
    [ "$(grep -c $'\r$' "$text")" = "$(wc -l <"$text")" ] || fail "a line without CRLF"
    ! grep -q '@[A-Z_]*@' "$text" || fail "a placeholder left: $(grep -o '@[A-Z_]*@' "$text" | head -1)"
    title=$(sed -n '1{s/^\xef\xbb\xbf//;s/\r$//;p}' "$text")
    underline=$(sed -n '2{s/\r$//;p}' "$text")
    [ "$title" = "Tarnwick Sigilbox 1.2.3.4 für Windows, Bit ($name)" ] || fail "title \"$title\""
    title_chars=$(printf '%s' "$title" | tr -d '\200-\277' | wc -c)
    [[ "$underline" =~ ^=+$ ]] && [ "${#underline}" = "$title_chars" ] ||
        fail "underline of ${#underline} characters under a title of $title_chars"
    flat=$(tr -d '\r' <"$text" | tr -s ' \n' ' ')
    for named in "HKEY_CURRENT_USER\\$contact_key" "$name_value" "$email_value" "$report_file" \
        "%LOCALAPPDATA%\\$report_folder\\$report_file" "Zeile „$name/Sigilbox.exe“"; do
        [[ "$flat" == *"$named"* ]] || fail "does not name $named"
    done
    ! grep -qi "speichert keine Einstellungen" "$text" || fail "says it keeps nothing"
    if [ "$signed" = unsigned ]; then
        [[ "$flat" == *"„Weitere Informationen“"*"„Trotzdem ausführen“"* ]] || fail "no way past SmartScreen"
    else
        [[ "$flat" != *"Trotzdem ausführen"* ]] || fail "the SmartScreen advice in a signed build"
    fi
done
echo "LIESMICH.txt: both architectures, signed and unsigned, as the code names what it keeps"
