#!/usr/bin/env bash
# Signs a Windows executable with Authenticode (SHA-256) and proves the signature changed nothing else:
#   tools/sign-exe.sh --cert FILE.p12 --password-file FILE [--timestamp URL] [--verify-ca CA.pem] IN OUT
#
# --cert           the maker's PKCS#12 file (certificate, its chain and the private key)
# --password-file  a file whose first line is the PKCS#12 password (never a password on the command line)
# --timestamp      an RFC 3161 time-stamping address, passed on to the signer, so the signature stays valid after
#                  the certificate expires
# --verify-ca      the certificate authority to verify the signature against (without it, the signature is checked
#                  only by removing it again)
#
# osslsigncode rewrites the PE checksum after it appends the signature, so the program's own damage test at
# start-up accepts the signed file. Removing the signature again must give back IN byte for byte: the signature is
# the only change.
set -euo pipefail

usage() {
    echo "usage: tools/sign-exe.sh --cert FILE.p12 --password-file FILE [--timestamp URL] [--verify-ca CA.pem] IN OUT" >&2
    exit 2
}

cert="" password_file="" timestamp="" verify_ca=""
while [ $# -gt 2 ]; do
    case "$1" in
        --cert) cert=$2 ;;
        --password-file) password_file=$2 ;;
        --timestamp) timestamp=$2 ;;
        --verify-ca) verify_ca=$2 ;;
        *) usage ;;
    esac
    shift 2
done
[ $# -eq 2 ] && [ -n "$cert" ] && [ -n "$password_file" ] || usage
in=$1 out=$2
for f in "$cert" "$password_file" "$in"; do
    [ -r "$f" ] || { echo "sign-exe: cannot read $f" >&2; exit 1; }
done

# A private folder (mode 700) for the signer's files, removed however the script ends.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# osslsigncode -readpass takes the whole file as the password; the documented password is the first line (without
# a CR, for a file written on Windows). It goes into a file of mode 600 in the private folder, through the shell's
# own printf, so it is never on a command line or in a log.
password=""
IFS= read -r password <"$password_file" || [ -n "$password" ] || true
password=${password%$'\r'}
if [ -z "$password" ]; then
    echo "sign-exe: the first line of $password_file is empty: it must hold the PKCS#12 password" >&2
    exit 1
fi
(umask 077 && printf '%s' "$password" >"$scratch/password")
unset password

args=(sign -pkcs12 "$cert" -readpass "$scratch/password" -h sha256 -n "Tarnwick Sigilbox")
if [ -n "$timestamp" ]; then args+=(-ts "$timestamp"); fi
rm -f "$out"
if ! osslsigncode "${args[@]}" -in "$in" -out "$scratch/signed.exe" >"$scratch/log" 2>&1; then
    cat "$scratch/log" >&2
    echo "sign-exe: signing $in failed" >&2
    exit 1
fi
rm -f "$scratch/password"

osslsigncode remove-signature -in "$scratch/signed.exe" -out "$scratch/unsigned.exe" >/dev/null
if ! cmp -s "$in" "$scratch/unsigned.exe"; then
    echo "sign-exe: removing the signature from the signed $in does not give back the unsigned file" >&2
    exit 1
fi

if [ -n "$verify_ca" ]; then
    if ! osslsigncode verify -CAfile "$verify_ca" -in "$scratch/signed.exe" >"$scratch/verify" 2>&1; then
        cat "$scratch/verify" >&2
        echo "sign-exe: the signature of $in does not verify against $verify_ca" >&2
        exit 1
    fi
fi
mv "$scratch/signed.exe" "$out"
echo "sign-exe: $out signed (SHA-256)${timestamp:+, time-stamped by $timestamp}; without its signature it is $in byte for byte${verify_ca:+; verified against $verify_ca}"
