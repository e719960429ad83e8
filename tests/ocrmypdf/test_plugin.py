# The OCRmyPDF plugin, run through the real ocrmypdf, tesseract and poppler on
# real and made pages. Run by tests/ocrmypdf/run, which finds the Python that
# ocrmypdf itself runs on, with BORDERMASK_EXE, BORDERMASK_PLUGIN and
# BORDERMASK_REAL set.
import gzip
import os
import re
import subprocess
import tempfile
import unittest
from pathlib import Path

import img2pdf
from PIL import Image, ImageDraw

TOOL = os.environ["BORDERMASK_EXE"]
PLUGIN = os.environ["BORDERMASK_PLUGIN"]
REAL = Path(os.environ["BORDERMASK_REAL"])


def real_page(name, mode):
    with gzip.open(REAL / f"{name}.pbm.gz") as packed:
        return Image.open(packed).convert(mode)


def pdf_of(image, path, dpi):
    png = path.with_suffix(".png")
    image.save(png, dpi=(dpi, dpi))
    path.write_bytes(img2pdf.convert(str(png)))
    return path


def ocrmypdf(source, target, *options, plugin=True, ocr=False):
    """Runs ocrmypdf; without ocr, tesseract is given no time, which leaves the
    text layer empty and the images as they would be."""
    command = ["ocrmypdf", "--output-type", "pdf", "--force-ocr", *options]
    if plugin:
        command += ["--plugin", PLUGIN]
        if "--bordermask-tool" not in options:
            command += ["--bordermask-tool", TOOL]
    if not ocr:
        command += ["--tesseract-timeout", "0"]
    return subprocess.run(
        command + [str(source), str(target)], capture_output=True, text=True, check=False
    )


def render(pdf, dpi, colour=False):
    out = Path(tempfile.mkdtemp(dir=pdf.parent)) / "page"
    mode = [] if colour else ["-gray"]
    subprocess.run(["pdftoppm", "-r", str(dpi), *mode, "-singlefile", str(pdf), str(out)], check=True)
    return Image.open(out.with_suffix(".ppm" if colour else ".pgm"))


def dark_share(image, columns):
    """The share of dark pixels in the given columns of a greyscale image."""
    strip = image.crop((columns.start, 0, columns.stop, image.height))
    dark = sum(strip.point(lambda v: 1 if v < 128 else 0).getdata())
    return dark / (strip.width * strip.height)


class Plugin(unittest.TestCase):
    def setUp(self):
        self.dir = Path(tempfile.mkdtemp(prefix="bordermask-ocr-"))

    def tearDown(self):
        subprocess.run(["rm", "-rf", str(self.dir)], check=True)

    # A real page whose right edge is 97 to 99 % dark: OCR and the visible page
    # lose the edge, and the text layer keeps the page's words.
    def test_dark_edge_is_blanked_and_the_words_are_kept(self):
        page = real_page("lept-feyn", "1")
        source = pdf_of(page, self.dir / "feyn.pdf", 300)
        target = self.dir / "out.pdf"
        done = ocrmypdf(source, target, ocr=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        edge = range(page.width - 12, page.width)
        self.assertGreater(dark_share(render(source, 300), edge), 0.9)
        shown = render(target, 300)
        self.assertEqual(shown.size, page.size)
        self.assertLess(dark_share(shown, edge), 0.001)  # a speck apart from the edge stays
        text = subprocess.run(
            ["pdftotext", str(target), "-"], capture_output=True, text=True, check=True
        ).stdout
        for words in ("Publishing Company", "SEPTEMBER 1996"):
            self.assertIn(words, text)

    # With --bordermask-ocr-only the visible page keeps its edge, and the
    # image OCR was given has lost it.
    def test_ocr_only_cleans_what_ocr_sees(self):
        page = real_page("lept-feyn", "1")
        source = pdf_of(page, self.dir / "feyn.pdf", 300)
        target = self.dir / "out.pdf"
        done = ocrmypdf(source, target, "--bordermask-ocr-only", "--keep-temporary-files")
        self.assertEqual(done.returncode, 0, done.stderr)
        edge = range(page.width - 12, page.width)
        self.assertGreater(dark_share(render(target, 300), edge), 0.9)
        kept = re.search(r"Temporary working files retained at:\s*(\S+)", done.stderr)
        self.assertIsNotNone(kept, done.stderr)
        seen = Image.open(Path(kept.group(1)) / "000001_ocr.png").convert("L")
        subprocess.run(["rm", "-rf", kept.group(1)], check=True)
        self.assertEqual(seen.size, page.size)
        self.assertLess(dark_share(seen, edge), 0.001)

    # A greyscale page whose margins are white comes out as it does without
    # the plugin, pixel for pixel.
    def test_white_margins_are_left_as_they_are(self):
        source = pdf_of(real_page("lept-witten", "L"), self.dir / "witten.pdf", 300)
        with_plugin, without = self.dir / "with.pdf", self.dir / "without.pdf"
        for target, plugin in ((with_plugin, True), (without, False)):
            done = ocrmypdf(source, target, plugin=plugin)
            self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(render(with_plugin, 300).tobytes(), render(without, 300).tobytes())

    # A colour page in a dark blue surround, with a dark blot that touches
    # the surround and a red mark that does not: the surround and the blot
    # turn white in every channel, the rest keeps its colours, and the page
    # keeps its size in pixels and its resolution.
    def test_colour_page_keeps_its_colours_size_and_resolution(self):
        page = Image.new("RGB", (850, 1100), (10, 20, 90))
        draw = ImageDraw.Draw(page)
        draw.rectangle((60, 70, 790, 1030), fill=(250, 240, 200))
        draw.rectangle((60, 500, 140, 560), fill=(30, 30, 30))
        draw.rectangle((300, 300, 500, 340), fill=(200, 20, 20))
        source = pdf_of(page, self.dir / "colour.pdf", 100)
        target = self.dir / "out.pdf"
        done = ocrmypdf(source, target)
        self.assertEqual(done.returncode, 0, done.stderr)
        shown = render(target, 100, colour=True)
        self.assertEqual(shown.size, page.size)
        pixels = shown.load()
        for spot in ((5, 5), (845, 1095), (20, 600), (80, 530)):
            self.assertEqual(pixels[spot], (255, 255, 255), spot)
        for spot, colour in (((400, 320), (200, 20, 20)), ((400, 700), (250, 240, 200))):
            self.assertTrue(all(abs(a - b) <= 8 for a, b in zip(pixels[spot], colour)), spot)
        listed = subprocess.run(
            ["pdfimages", "-list", str(target)], capture_output=True, text=True, check=True
        ).stdout.splitlines()
        fields = listed[2].split()
        self.assertEqual(fields[3:5], ["850", "1100"])
        self.assertEqual(fields[12:14], ["100", "100"])

    # A page that cannot be cleaned fails the run, naming the page and the
    # reason, and no output is written.
    def test_failures_name_the_page_and_write_nothing(self):
        source = pdf_of(Image.new("L", (200, 300), 255), self.dir / "small.pdf", 100)
        wrong = self.dir / "wrong-size"
        wrong.write_text("#!/bin/sh\ncat > /dev/null\nprintf 'P4\\n8 1\\n\\0'\n")
        wrong.chmod(0o755)
        for tool, reason in (
            (str(self.dir / "missing"), "not found"),
            ("false", "exited with status 1"),
            (str(wrong), "the mask is 8 x 1 pixels, the framed page 202 x 302"),
        ):
            target = self.dir / "out.pdf"
            done = ocrmypdf(source, target, "--bordermask-tool", tool)
            self.assertNotEqual(done.returncode, 0, tool)
            self.assertIn("bordermask: page 1: ", done.stderr)
            self.assertIn(reason, done.stderr)
            self.assertFalse(target.exists(), tool)


if __name__ == "__main__":
    unittest.main()
