#!/bin/sh
# sign.sh <folder> <module>: "<module>.sig", a detached DER CMS signature over the module's bytes.
set -eu
folder=$1
module=$2
openssl cms -sign -binary -md sha256 -in "$module" -signer "$folder/signer.pem" -inkey "$folder/signer.key" \
  -outform DER -out "$module.sig.tmp"
chmod 644 "$module.sig.tmp"
mv "$module.sig.tmp" "$module.sig"
