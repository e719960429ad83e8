# The OCRmyPDF plugin, run through the real ocrmypdf, tesseract and poppler on
# real and made pages. Run by tests/ocrmypdf/run, which finds the Python that
# ocrmypdf itself runs on, with BORDERMASK_EXE, BORDERMASK_PLUGIN and
# BORDERMASK_REAL set, and BORDERMASK_MODULE, the folder of the Python module's
# build, where it is built.
import gzip
import importlib.util
import os
import re
import subprocess
import sys
import tempfile
import types
import unittest
import unittest.mock
from pathlib import Path

import img2pdf
from PIL import Image, ImageDraw

TOOL = os.environ["BORDERMASK_EXE"]
PLUGIN = os.environ["BORDERMASK_PLUGIN"]
REAL = Path(os.environ["BORDERMASK_REAL"])
MODULE = os.environ.get("BORDERMASK_MODULE", "")


def real_page(name, mode):
    with gzip.open(REAL / f"{name}.pbm.gz") as packed:
        return Image.open(packed).convert(mode)


def pdf_of(image, path, dpi):
    png = path.with_suffix(".png")
    image.save(png, dpi=(dpi, dpi))
    path.write_bytes(img2pdf.convert(str(png)))
    return path


def ocrmypdf(source, target, *options, plugin=True, ocr=False, module=False):
    """Runs ocrmypdf; without ocr, tesseract is given no time, which leaves the
    text layer empty and the images as they would be. The plugin runs the
    tool unless module is set: then the Python module can be imported, and
    the plugin uses it unless the options name a tool."""
    command = ["ocrmypdf", "--output-type", "pdf", "--force-ocr", *options]
    if plugin:
        command += ["--plugin", PLUGIN]
        if "--bordermask-tool" not in options and not module:
            command += ["--bordermask-tool", TOOL]
    if not ocr:
        command += ["--tesseract-timeout", "0"]
    env = dict(os.environ, PYTHONPATH=MODULE) if module else None
    return subprocess.run(
        command + [str(source), str(target)], capture_output=True, text=True, check=False,
        env=env
    )


def load_plugin():
    """The plugin, imported here, with the module importable where it is built."""
    if MODULE:
        sys.path.insert(0, MODULE)
    found = importlib.util.spec_from_file_location("bordermask_ocrmypdf", PLUGIN)
    plugin = importlib.util.module_from_spec(found)
    found.loader.exec_module(plugin)
    return plugin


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


class InFolder(unittest.TestCase):
    """Each test in a temporary folder of its own, self.dir."""

    def setUp(self):
        self.dir = Path(tempfile.mkdtemp(prefix="bordermask-ocr-"))

    def tearDown(self):
        subprocess.run(["rm", "-rf", str(self.dir)], check=True)


class Plugin(InFolder):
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
        def tool(name, script):
            path = self.dir / name
            path.write_text("#!/bin/sh\n" + script + "\n")
            path.chmod(0o755)
            return str(path)

        wrong = tool("wrong-size", "cat > /dev/null\nprintf 'P4\\n8 1\\n\\0'")
        # The tool's mask with every bit turned over, and bits at random, both
        # of the right size: no fill makes either.
        inverse = tool(
            "inverse",
            f"'{TOOL}' \"$@\" | python3 -c 'import sys; d = sys.stdin.buffer.read(); "
            "h = d.index(b\"\\n\", 3) + 1; "
            "sys.stdout.buffer.write(d[:h] + bytes(255 - b for b in d[h:]))'",
        )
        noise = tool(
            "noise",
            f"'{TOOL}' \"$@\" | python3 -c 'import os, sys; d = sys.stdin.buffer.read(); "
            "h = d.index(b\"\\n\", 3) + 1; "
            "sys.stdout.buffer.write(d[:h] + os.urandom(len(d) - h))'",
        )
        hangs = tool("hangs", "exec sleep 60")
        ring = "the mask's outer ring is not all white"
        for path, reason, *options in (
            (str(self.dir / "missing"), "not found"),
            ("false", "exited with status 1"),
            (wrong, "the mask is 8 x 1 pixels, the framed page 204 x 304"),
            (inverse, ring),
            (noise, ring),
            (inverse, ring, "--bordermask-expand"),
            (hangs, "ran past 1 s (--bordermask-timeout)", "--bordermask-timeout", "1"),
        ):
            target = self.dir / "out.pdf"
            done = ocrmypdf(source, target, "--bordermask-tool", path, *options)
            self.assertNotEqual(done.returncode, 0, path)
            self.assertIn("bordermask: page 1: ", done.stderr)
            self.assertIn(reason, done.stderr)
            self.assertFalse(target.exists(), path)

    # A JPEG page, whose visible page OCRmyPDF re-encodes before the plugin
    # sees it: a dark top edge, a thin gap of middling grey below it, then a
    # dark block. Thresholded again, the re-encoded gap may join the block to
    # the edge, or part them, and one image would lose a block that the other
    # keeps. One mask serves both: their dark pixels agree but for JPEG's noise.
    def test_ocr_and_the_visible_page_share_one_mask(self):
        pages = []
        for gap, grey, quality in ((1, 140, 50), (3, 120, 30), (2, 130, 40)):
            page = Image.new("L", (400, 240), 255)
            draw = ImageDraw.Draw(page)
            draw.rectangle((0, 0, 399, 15), fill=0)
            draw.rectangle((0, 16, 399, 15 + gap), fill=grey)
            draw.rectangle((80, 16 + gap, 320, 80), fill=0)
            path = self.dir / f"page{len(pages)}.jpg"
            page.save(path, quality=quality, dpi=(100, 100))
            pages.append(str(path))
        source = self.dir / "jpeg.pdf"
        source.write_bytes(img2pdf.convert(pages))
        target = self.dir / "out.pdf"
        done = ocrmypdf(source, target, "--keep-temporary-files")
        self.assertEqual(done.returncode, 0, done.stderr)
        kept = Path(re.search(r"Temporary working files retained at:\s*(\S+)", done.stderr)[1])
        shown = self.dir / "shown"
        subprocess.run(["pdfimages", "-all", str(target), str(shown)], check=True)
        for number in range(len(pages)):
            ocr = Image.open(kept / f"{number + 1:06d}_ocr.png").convert("L")
            visible = Image.open(f"{shown}-{number:03d}.jpg").convert("L")
            self.assertEqual(ocr.size, visible.size)
            dark = [[v < 128 for v in image.getdata()] for image in (ocr, visible)]
            # Pixels on the edge of an 8 x 8 block carry most of JPEG's noise.
            inside = [
                (i % ocr.width) % 8 not in (0, 7) and (i // ocr.width) % 8 not in (0, 7)
                for i in range(ocr.width * ocr.height)
            ]
            apart = sum(a != b and keep for a, b, keep in zip(*dark, inside))
            self.assertLess(apart, 100, f"page {number + 1}")
        subprocess.run(["rm", "-rf", str(kept)], check=True)

    # An all-dark page, and a one-pixel dark one, are left as they are; a page
    # whose dark surround covers most of it is cleaned; each is named, with
    # the share, at the level OCRmyPDF shows. A threshold may be given as a
    # percentage.
    def test_mostly_dark_pages_are_named_and_all_dark_ones_kept(self):
        surround = Image.new("L", (300, 400), 0)
        ImageDraw.Draw(surround).rectangle((100, 100, 199, 299), fill=255)
        pages = [Image.new("L", (300, 400), 0), Image.new("L", (1, 1), 0), surround]
        paths = []
        for number, page in enumerate(pages):
            paths.append(str(self.dir / f"page{number}.png"))
            # 10 dpi keeps the one-pixel page 7.2 points wide, as a PDF page must be.
            page.save(paths[-1], dpi=(10, 10) if page.width == 1 else (100, 100))
        source = self.dir / "dark.pdf"
        source.write_bytes(img2pdf.convert(paths))
        target = self.dir / "out.pdf"
        done = ocrmypdf(source, target, "--bordermask-threshold", "50%")
        self.assertEqual(done.returncode, 0, done.stderr)
        for line in (
            "bordermask: page 1: left as it is: its mask would blank 100.0 % of the image for "
            "OCR (--bordermask-max-blank 95)",
            "bordermask: page 2: left as it is: its mask would blank 100.0 % of the image for "
            "OCR (--bordermask-max-blank 95)",
            "bordermask: page 3: blanked 83.3 % of the image for OCR; --bordermask-max-blank 83 "
            "would leave it as it is",
        ):
            self.assertIn(line, done.stderr)
        self.assertEqual(done.stderr.count("bordermask: page 3"), 1, done.stderr)
        for number, dark in ((1, 1.0), (3, 0.0)):
            shown = render_page(target, number, 100)
            self.assertAlmostEqual(dark_share(shown, range(0, shown.width)), dark, places=2)
        # With a lower bound, the third page is left too; 0 % and 100 % are
        # no thresholds, and the message says why.
        done = ocrmypdf(source, target, "--bordermask-max-blank", "83")
        self.assertIn("bordermask: page 3: left as it is", done.stderr)
        for value in ("0%", "100"):
            done = ocrmypdf(source, target, "--bordermask-threshold", value)
            self.assertNotEqual(done.returncode, 0)
            self.assertIn("must be above 0 and below 100", done.stderr)


@unittest.skipUnless(MODULE, "the Python module is not built")
class Module(InFolder):
    # Every real page, grey and thresholded as the plugin does, with and
    # without --bordermask-expand, at two thresholds: the module's mask is the
    # tool's, pixel for pixel.
    def test_the_module_and_the_tool_make_the_same_masks(self):
        plugin = load_plugin()
        self.assertIsNotNone(plugin.bordermask)
        for path in sorted(REAL.glob("*.pbm.gz")):
            image = real_page(path.name.split(".pbm")[0], "L")
            for expand in (False, True):
                for threshold in (30.0, 50.0):
                    masks = []
                    for tool in (None, TOOL):
                        options = types.SimpleNamespace(
                            bordermask_tool=tool, bordermask_expand=expand,
                            bordermask_threshold=threshold, bordermask_timeout=None)
                        page = types.SimpleNamespace(options=options, pageno=0)
                        reached, share = plugin.surround_mask(image, page)
                        masks.append((reached.convert("L").tobytes(), share))
                    self.assertEqual(masks[0], masks[1], path.name)

    # A Pillow whose mapped images are copies: the grey levels never reach
    # the framed array through the mapping, and numpy reads them instead.
    def test_the_module_reads_the_page_where_pillow_will_not_map_it(self):
        plugin = load_plugin()
        image = real_page("lept-feyn", "L")
        options = types.SimpleNamespace(bordermask_tool=None, bordermask_expand=False,
                                        bordermask_threshold=50.0, bordermask_timeout=None)
        page = types.SimpleNamespace(options=options, pageno=0)
        mapped, _ = plugin.surround_mask(image, page)
        copying = lambda mode, size, *args: Image.new(mode, size)
        with unittest.mock.patch.object(plugin.Image, "frombuffer", copying):
            read, _ = plugin.surround_mask(image, page)
        self.assertEqual(read.tobytes(), mapped.tobytes())
        self.assertLess(mapped.histogram()[255], image.width * image.height / 2)

    # Where the module can be imported, ocrmypdf's run uses it and cleans the
    # page as the tool does; --bordermask-tool still runs the tool.
    def test_ocrmypdf_uses_the_module_unless_a_tool_is_named(self):
        source = pdf_of(real_page("lept-1555.007", "L"), self.dir / "page.pdf", 300)
        images = {}
        for options, by in (((), "the bordermask module"), (("--bordermask-tool", TOOL), TOOL)):
            target = self.dir / "out.pdf"
            done = ocrmypdf(source, target, "-v1", *options, module=True)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertRegex(done.stderr, "bordermask: page 1: blanked the surround of the image "
                             r"for OCR .* by " + re.escape(by))
            prefix = self.dir / by.replace("/", "_")
            subprocess.run(["pdfimages", "-png", str(target), str(prefix)], check=True)
            images[by] = Image.open(f"{prefix}-000.png").tobytes()
        self.assertEqual(images["the bordermask module"], images[TOOL])


def render_page(pdf, number, dpi):
    out = Path(tempfile.mkdtemp(dir=pdf.parent)) / "page"
    subprocess.run(["pdftoppm", "-r", str(dpi), "-gray", "-f", str(number), "-l", str(number),
                    "-singlefile", str(pdf), str(out)], check=True)
    return Image.open(out.with_suffix(".pgm"))


if __name__ == "__main__":
    unittest.main()
