#!/bin/sh
# release.sh <folder> <setup> <version>: signs a release for the update feed. Writes
# "<setup>.manifest" (the setup's file name, its version and its SHA-256) and signs the setup and
# the manifest with the signer in <folder> ("<setup>.sig", "<setup>.manifest.sig"). The feed then
# names all four files.
set -eu
folder=$1
setup=$2
version=$3
here=$(dirname "$0")
hash=$(openssl dgst -sha256 -r "$setup" | cut -d' ' -f1)
printf '[Release]\r\nFile=%s\r\nVersion=%s\r\nSHA256=%s\r\n' "$(basename "$setup")" "$version" "$hash" > "$setup.manifest.tmp"
chmod 644 "$setup.manifest.tmp"
mv "$setup.manifest.tmp" "$setup.manifest"
sh "$here/sign.sh" "$folder" "$setup"
sh "$here/sign.sh" "$folder" "$setup.manifest"
