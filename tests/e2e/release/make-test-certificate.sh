#!/usr/bin/env bash
# Makes a throwaway certificate authority and a code-signing certificate issued by it, for the signing tests:
#   make-test-certificate.sh DIR
# writes DIR/ca.pem (the authority), DIR/signer.p12 (certificate and key) and DIR/password (the PKCS#12 password).
# Made anew at every test run and never committed: it proves the signing path, not the maker's identity.
set -euo pipefail
dir=$1
mkdir -p "$dir"
cd "$dir"
rm -f ca.* signer.* password

openssl rand -hex 16 >password
chmod 0600 password

cat >ca.cnf <<'CNF'
[req]
distinguished_name = dn
prompt = no
[dn]
CN = Sigilbox test authority (throwaway)
[ca_ext]
basicConstraints = critical, CA:true
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[signer_ext]
basicConstraints = critical, CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
CNF

openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -config ca.cnf -extensions ca_ext \
    2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout signer.key -out signer.csr -subj "/CN=Sigilbox test signer" 2>/dev/null
openssl x509 -req -in signer.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out signer.pem -days 2 \
    -extfile ca.cnf -extensions signer_ext 2>/dev/null
openssl pkcs12 -export -inkey signer.key -in signer.pem -certfile ca.pem -out signer.p12 \
    -passout "file:password" -name "Sigilbox test signer"
rm -f ca.key signer.key signer.csr
