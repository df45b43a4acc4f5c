#!/bin/sh
# make-identity.sh <folder> <anchor.pem> <signer name>
# A root of its own (the anchor the program pins) and a code-signing certificate issued by it.
set -eu
folder=$1
anchor=$2
case $anchor in /*) ;; *) anchor=$(pwd)/$anchor ;; esac
name=$3
umask 077
mkdir -p "$folder"
cd "$folder"
if [ ! -s signer.pem ] || [ ! -s signer.key ] || [ ! -s anchor.pem ]; then
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout anchor.key -out anchor.pem \
    -days 3650 -subj "/CN=VMQuor Local Build Anchor" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout signer.key -out signer.csr \
    -subj "/CN=$name" 2>/dev/null
  printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' > signer.ext
  openssl x509 -req -in signer.csr -CA anchor.pem -CAkey anchor.key -CAcreateserial -days 3650 \
    -extfile signer.ext -out signer.pem 2>/dev/null
  rm -f signer.csr signer.ext
fi
chmod 600 anchor.key signer.key
# The anchor is public: readable beside the program.
umask 022
cp anchor.pem "$anchor"
chmod 644 "$anchor"
