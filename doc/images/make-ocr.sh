#!/usr/bin/env bash
# Makes the README's pictures of the OCRmyPDF plugin, ocr-before.png and
# ocr-after.png: the upper right of the real page lept-feyn (bench/real/),
# whose right edge is dark, as a one-page PDF rendered at 60 dpi, before and
# after
# `ocrmypdf --plugin integrations/ocrmypdf/bordermask_ocrmypdf.py --force-ocr`.
# Needs the built tool (build/bordermask, or BORDERMASK=...), ocrmypdf with
# tesseract, and poppler's pdftoppm. Not part of the build or tests.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$here/../.."
tool="${BORDERMASK:-$root/build/bordermask}"
python=$(sed -n '1s/^#! *\([^ ]*\).*/\1/p' "$(command -v ocrmypdf)")
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

gunzip -c "$root/bench/real/lept-feyn.pbm.gz" > "$work/page.pbm"
"$python" - "$work" <<'PY'
import sys
import img2pdf
from PIL import Image
work = sys.argv[1]
Image.open(f"{work}/page.pbm").save(f"{work}/page.png", dpi=(300, 300))
open(f"{work}/page.pdf", "wb").write(img2pdf.convert(f"{work}/page.png"))
PY
ocrmypdf -q --force-ocr --output-type pdf --plugin "$root/integrations/ocrmypdf/bordermask_ocrmypdf.py" \
  --bordermask-tool "$tool" "$work/page.pdf" "$work/clean.pdf"
pdftoppm -r 60 -gray -singlefile "$work/page.pdf" "$work/before"
pdftoppm -r 60 -gray -singlefile "$work/clean.pdf" "$work/after"
"$python" - "$work" "$here" <<'PY'
import sys
from PIL import Image
work, here = sys.argv[1:]
# The upper right of the page, where its dark edge is, each in a thin frame.
def shown(name):
    page = Image.open(f"{work}/{name}.pgm")
    part = page.crop((page.width * 11 // 20, 0, page.width, page.height * 2 // 5))
    framed = Image.new("L", (part.width + 2, part.height + 2), 128)
    framed.paste(part, (1, 1))
    return framed
for name in ("before", "after"):
    shown(name).save(f"{here}/ocr-{name}.png", optimize=True)
PY
echo "made $here/ocr-before.png and $here/ocr-after.png"
