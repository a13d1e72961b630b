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
echo "signed, verified, stamp and checksum kept: $out/Sigilbox.exe"
