#!/usr/bin/env bash
# The signing step of the release, proved on the released exe of this build:
#   sign-release-test.sh SOURCE_DIR RELEASE_EXE LINKED_EXE PE_CHECKSUM_TOOL OUT_DIR
# makes a throwaway authority and signer, signs RELEASE_EXE into OUT_DIR/Sigilbox.exe with the release's own
# signing command, verifies the signature against that authority, and checks that the signed file still carries the
# linker's stamp and a correct PE checksum (which the program's damage test at start-up reads). The end-to-end tests
# that run the signed exe follow as tests of their own.
set -euo pipefail
source_dir=$1 release_exe=$2 linked_exe=$3 pe_checksum=$4 out=$5

rm -rf "$out"
mkdir -p "$out"
bash "$source_dir/tests/e2e/release/make-test-certificate.sh" "$out/certificate"
bash "$source_dir/tools/sign-exe.sh" --cert "$out/certificate/signer.p12" \
    --password-file "$out/certificate/password" --verify-ca "$out/certificate/ca.pem" \
    "$release_exe" "$out/Sigilbox.exe"

# The signature is really there: osslsigncode reads it back, and the exe grew by it.
osslsigncode verify -CAfile "$out/certificate/ca.pem" -in "$out/Sigilbox.exe" | grep -q "Signature verification: ok"
[ "$(stat -c %s "$out/Sigilbox.exe")" -gt "$(stat -c %s "$release_exe")" ]
"$pe_checksum" --verify-stamp "$linked_exe" "$out/Sigilbox.exe"

# A signature made by another authority does not verify against this one.
bash "$source_dir/tests/e2e/release/make-test-certificate.sh" "$out/stranger"
if osslsigncode verify -CAfile "$out/stranger/ca.pem" -in "$out/Sigilbox.exe" >/dev/null 2>&1; then
    echo "the signature verified against an authority that did not issue it" >&2
    exit 1
fi

# The password is the file's first line, whatever follows it, and the signing files may be named relative to the
# caller's folder. The signer's copy of the password lives in a private temporary folder that is gone afterwards,
# whether signing worked or not.
password=$(head -n 1 "$out/certificate/password")
scratch_tmp=$out/tmp
mkdir -p "$scratch_tmp"
# name|file contents (PW is the password; backslash escapes as printf %b reads them)|expected: signs or fails
cases=(
    "one line|PW\n|signs"
    "no line end|PW|signs"
    "second line|PW\nnot the password\n|signs"
    "CRLF lines|PW\r\nnot the password\r\n|signs"
    "wrong first line|not-PW\nPW\n|fails"
    "empty first line|\nPW\n|fails"
)
for entry in "${cases[@]}"; do
    IFS='|' read -r name contents expected <<<"$entry"
    printf '%b' "${contents//PW/$password}" >"$out/case-password"
    if (cd "$out" && TMPDIR=$scratch_tmp bash "$source_dir/tools/sign-exe.sh" --cert certificate/signer.p12 \
        --password-file case-password --verify-ca certificate/ca.pem "$release_exe" case-signed.exe \
        >"$out/case.log" 2>&1); then
        result=signs
    else
        result=fails
    fi
    if [ "$result" != "$expected" ]; then
        echo "password file with $name: signing $result, expected: $expected" >&2
        cat "$out/case.log" >&2
        exit 1
    fi
    if grep -qF "$password" "$out/case.log"; then
        echo "password file with $name: the password is in the signer's output" >&2
        exit 1
    fi
    if [ -n "$(ls -A "$scratch_tmp")" ]; then
        echo "password file with $name: the signer left files in its temporary folder: $(ls -A "$scratch_tmp")" >&2
        exit 1
    fi
done

# tools/release.sh takes the signing files relative to the caller's folder and checks them before it builds: a
# missing file stops it at once, naming the file; a relative certificate that is there passes that check.
expect_refusal() {
    local wanted=$1
    shift
    if (cd "$out" && bash "$source_dir/tools/release.sh" "$@" >"$out/release.log" 2>&1); then
        echo "release.sh accepted $*" >&2
        exit 1
    fi
    if ! grep -qF "$wanted" "$out/release.log" || grep -q "building" "$out/release.log"; then
        echo "release.sh $*: expected at once \"$wanted\", got:" >&2
        cat "$out/release.log" >&2
        exit 1
    fi
}
expect_refusal "cannot read the password-file file missing-password" \
    --cert certificate/signer.p12 --password-file missing-password
expect_refusal "cannot read the cert file missing.p12" --cert missing.p12 --password-file certificate/password
expect_refusal "cannot read the verify-ca file missing-ca.pem" --cert certificate/signer.p12 \
    --password-file certificate/password --verify-ca missing-ca.pem
echo "signed, verified, stamp and checksum kept: $out/Sigilbox.exe; first-line passwords and relative paths work"
