#!/usr/bin/env bash
# Makes the RTF reader's replay set (tests/objects/rtf-replay): RTF files that LibreOffice and
# AbiWord write, from the documents in its sources folder and from templates that Debian's
# LibreOffice carries, each with the text LibreOffice exports from it beside it. The set is
# kept in the repository: the converters take minutes and CI does not install them.
#   apt-get install libreoffice-writer-nogui abiword; bash tools/make_rtf_replay.sh
set -euo pipefail
cd "$(dirname "$0")/.."
out=tests/objects/rtf-replay
templates=/usr/lib/libreoffice/share/template/common
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$out"/sources/* "$work"/
cp "$templates"/wizard/agenda/3modern.ott "$templates"/officorr/Modern_business_letter_sans_serif.ott \
  "$templates"/wizard/fax/bus-classic_f.ott "$templates"/personal/CV.ott \
  "$templates"/offimisc/Businesscard-with-logo.ott "$work"/
export HOME="$work/home"
for src in "$work"/*.*; do
  name=$(basename "${src%.*}")
  filter=()
  [[ $src == *.html ]] && filter=(--infilter="HTML (StarWriter)")
  soffice --headless "${filter[@]}" --convert-to rtf --outdir "$work/lo" "$src" >/dev/null
  cp "$work/lo/$name.rtf" "$out/$name.lo.rtf"
  abiword --to=rtf "$out/$name.lo.rtf" -o "$out/$name.abi.rtf"
done
# The expected text: LibreOffice's own reading of each file.
soffice --headless --convert-to 'txt:Text (encoded):UTF8' --outdir "$work/txt" "$out"/*.rtf >/dev/null
for txt in "$work"/txt/*.txt; do
  cp "$txt" "$out/$(basename "$txt")"
done
