#!/usr/bin/env bash
# Makes the README's pictures from page.pbm, a scanned page with a dark
# surround: the page, its mask, its mask with -expand, and the page with the
# surround blanked. Needs the built tool (build/bordermask, or BORDERMASK=...)
# and ImageMagick's convert (or CONVERT=...). Not part of the build or tests.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
tool="${BORDERMASK:-$here/../../build/bordermask}"
convert="${CONVERT:-convert}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Shown at a third of the scan's 944 x 1472 pixels, without the date and time
# chunks that would make a rerun change files whose pixels are the same.
show() { "$convert" "$1" -resize 33% -define png:exclude-chunks=date,time "$here/$2"; }

"$tool" "$here/page.pbm" > "$work/mask.pbm"
"$tool" -expand "$here/page.pbm" > "$work/mask-expand.pbm"
# A greyscale scan first made bilevel, as the README's pipeline does.
"$convert" "$here/page.pbm" "$work/scan.png"
"$convert" "$work/scan.png" -threshold 50% pbm:- | "$tool" > "$work/from-scan.pbm"
cmp "$work/from-scan.pbm" "$work/mask.pbm"
# The mask's white is where the surround was: lighten keeps the page
# elsewhere and blanks it there.
"$convert" "$here/page.pbm" "$work/mask.pbm" -compose lighten -composite "$work/clean.pbm"

show "$here/page.pbm" page.png
show "$work/mask.pbm" mask.png
show "$work/mask-expand.pbm" mask-expand.png
show "$work/clean.pbm" clean.png
"$convert" "$work/mask.pbm" -format "%[fx:round(100*(1-mean))]" info: > "$work/kept"
echo "kept: $(cat "$work/kept") % of the page"
