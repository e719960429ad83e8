# The README's recipes, each run as it is written there, with ImageMagick's
# convert, GNU parallel and tar, on pages made here and on real pages. Run by
# tests/recipes/run with BORDERMASK_EXE, README_PATH, PAGE (the README's page)
# and BORDERMASK_REAL (bench/real) set, and BORDERMASK_MODULE, the folder of
# the Python module's build, where it is built.
import gzip
import os
import re
import shutil
import stat
import subprocess
import tempfile
import unittest
from pathlib import Path

TOOL = os.environ["BORDERMASK_EXE"]
README = Path(os.environ["README_PATH"]).read_text()
PAGE = Path(os.environ["PAGE"])
REAL = Path(os.environ["BORDERMASK_REAL"])
MODULE = os.environ.get("BORDERMASK_MODULE", "")


def recipe(name):
    """The code block after the README's <!-- recipe: name --> line."""
    found = re.search(r"<!-- recipe: " + re.escape(name) + r" -->\n```\n(.*?)```\n", README, re.S)
    assert found, f"no recipe {name} in the README"
    return found.group(1)


def masks_function():
    """The stream recipe's function alone, without the lines that call it."""
    return recipe("masks").split("\n}\n")[0] + "\n}\n"


def unpack_pbm(data):
    """Width, height and rows of 0/1 pixels of a raw PBM image."""
    fields, at = [], 2
    while len(fields) < 2:
        while data[at:at + 1].isspace():
            at += 1
        end = at
        while data[end:end + 1].isdigit():
            end += 1
        fields.append(int(data[at:end]))
        at = end
    width, height = fields
    at += 1
    stride = (width + 7) // 8
    rows = []
    for r in range(height):
        row = data[at + r * stride:at + (r + 1) * stride]
        rows.append([row[c // 8] >> (7 - c % 8) & 1 for c in range(width)])
    return width, height, rows


class Recipes(unittest.TestCase):
    def setUp(self):
        self.dir = Path(tempfile.mkdtemp(prefix="bordermask-recipes-"))
        self.env = dict(os.environ, PATH=f"{Path(TOOL).parent}:{os.environ['PATH']}")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def shell(self, script, check=True):
        done = subprocess.run(["bash", "-c", script], cwd=self.dir, env=self.env,
                              capture_output=True, check=False)
        if check:
            self.assertEqual(done.returncode, 0, done.stderr.decode())
        return done

    def pbm(self, path):
        return unpack_pbm(subprocess.run(["convert", str(path), "pbm:-"], capture_output=True,
                                         check=True).stdout)

    def mask_of(self, path):
        return subprocess.run([TOOL, str(path)], capture_output=True, check=True).stdout

    def test_threshold_gives_the_mask_of_the_bilevel_page(self):
        shutil.copy(PAGE, self.dir / "page.pbm")
        self.shell("convert page.pbm scan.png")
        self.shell(recipe("threshold"))
        self.assertEqual((self.dir / "mask.pbm").read_bytes(), self.mask_of(PAGE))

    def test_blank_keeps_the_page_where_the_mask_is_black(self):
        shutil.copy(PAGE, self.dir / "page.pbm")
        self.shell(recipe("blank"))
        _, _, page = self.pbm(self.dir / "page.pbm")
        _, _, mask = unpack_pbm(self.mask_of(PAGE))
        _, _, clean = self.pbm(self.dir / "clean.png")
        expected = [[p & m for p, m in zip(pr, mr)] for pr, mr in zip(page, mask)]
        self.assertEqual(clean, expected)
        kept = self.shell(recipe("kept")).stdout.decode()
        self.assertEqual(kept, "35 %\n")

    # The real page whose dark edge covers too little of the border for the
    # vote: the plain recipe leaves it, the framed one blanks it.
    def test_framed_blanks_a_dark_edge_that_the_vote_leaves(self):
        with gzip.open(REAL / "lept-feyn.pbm.gz") as packed:
            (self.dir / "page.pbm").write_bytes(packed.read())
        width, height, _ = self.pbm(self.dir / "page.pbm")

        def dark_edge():
            w, h, rows = self.pbm(self.dir / "clean.png")
            self.assertEqual((w, h), (width, height))
            return sum(sum(row[-12:]) for row in rows) / (12 * h)

        self.shell(recipe("blank"))
        self.assertGreater(dark_edge(), 0.9)
        self.shell(recipe("framed"))
        self.assertLess(dark_edge(), 0.001)

    # The Python recipe blanks the real page as the framed recipe does.
    @unittest.skipUnless(MODULE, "the Python module is not built")
    def test_python_blanks_as_the_framed_recipe(self):
        with gzip.open(REAL / "lept-feyn.pbm.gz") as packed:
            (self.dir / "page.pbm").write_bytes(packed.read())
        self.shell(recipe("framed"))
        as_pbm = lambda: self.shell("convert clean.png pbm:-").stdout
        framed = as_pbm()
        self.shell("convert page.pbm scan.png && rm clean.png")
        (self.dir / "clean.py").write_text(recipe("python"))
        done = subprocess.run(["/usr/bin/python3", "clean.py"], cwd=self.dir, capture_output=True,
                              env=dict(self.env, PYTHONPATH=MODULE), check=False)
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        self.assertEqual(as_pbm(), framed)

    def scans(self):
        """Two books whose pages share names, one of them broken, and a page
        whose name holds a newline, two folders down."""
        for book in ("book1", "book2", "book2/part 2"):
            (self.dir / "scans" / book).mkdir(parents=True)
        shutil.copy(PAGE, self.dir / "scans/book1/0001.pbm")
        (self.dir / "scans/book2/0001.pbm").write_bytes(b"P1 3 3 000 010 000\n")
        (self.dir / "scans/book2/0002.pbm").write_bytes(b"P4 9 9\n\x01")
        (self.dir / "scans/book2/part 2/new\nline.pbm").write_bytes(b"P1 2 2 00 00\n")
        return {name: self.mask_of(self.dir / "scans" / name)
                for name in ("book1/0001.pbm", "book2/0001.pbm", "book2/part 2/new\nline.pbm")}

    def assert_masks(self, expected):
        made = {str(p.relative_to(self.dir / "masks")): p.read_bytes()
                for p in (self.dir / "masks").rglob("*") if p.is_file()}
        self.assertEqual(made, expected)

    def test_folders_mirror_the_pages_and_skip_a_broken_one(self):
        expected = self.scans()
        lines = recipe("folders").splitlines()
        function, drivers = "\n".join(lines[:-2]), lines[-2:]
        for driver in drivers:
            with self.subTest(driver=driver.split()[-1]):
                shutil.rmtree(self.dir / "masks", ignore_errors=True)
                done = self.shell(function + "\n" + driver, check=False)
                self.assertNotEqual(done.returncode, 0)
                self.assertIn(b"bordermask: scans/book2/0002.pbm: the raster ends early",
                              done.stderr)
                self.assert_masks(expected)

    def test_tar_mirrors_the_members_and_names_a_broken_one(self):
        expected = self.scans()
        # A member of two images is named, and gets no mask; one with
        # whitespace and a comment after its image is whole.
        (self.dir / "scans/book2/0003.pbm").write_bytes(b"P1 1 1 0\nP1 1 1 1\n")
        (self.dir / "scans/book2/0004.pbm").write_bytes(b"P4 8 1\n\x81\n# end\n")
        expected["book2/0004.pbm"] = self.mask_of(self.dir / "scans/book2/0004.pbm")
        self.shell("tar -C scans -cf scans.tar book1 book2 && rm -r scans")
        done = self.shell("umask 022\n" + recipe("tar"), check=False)
        self.assertNotEqual(done.returncode, 0)
        self.assertIn(b"bordermask: that was book2/0002.pbm", done.stderr)
        self.assertIn(b"bordermask: book2/0003.pbm: more images follow the first", done.stderr)
        self.assert_masks(expected)
        for path in (self.dir / "masks").rglob("*.pbm"):
            self.assertEqual(stat.S_IMODE(path.stat().st_mode), 0o644, path)

    # The recipe for several machines, run on this one (--sshlogin :): every
    # page of every folder, no mask for a page that fails, and nothing made
    # when no page matches.
    def test_machines_mirror_the_folders_and_skip_a_broken_page(self):
        expected = self.scans()
        script = recipe("machines").replace("--sshlogin 8/host1,8/host2", "--sshlogin :")
        done = self.shell(script, check=False)
        self.assertNotEqual(done.returncode, 0)
        self.assertIn(b"bordermask: scans/book2/0002.pbm: the raster ends early", done.stderr)
        self.assert_masks({"scans/" + name: mask for name, mask in expected.items()})
        shutil.rmtree(self.dir / "scans")
        shutil.rmtree(self.dir / "masks")
        (self.dir / "scans").mkdir()
        self.shell(script)
        self.assertFalse((self.dir / "masks").exists())

    def stream_pages(self):
        """Pages of both encodings with whitespace and comments between them;
        a plain one last, whose line end a pipe keeps."""
        pages = [b"P1\n3 3\n000\n010\n000", b"P4\n8 2\n\x81\x18",
                 b"P1 2 2 0 1 1 0", b"P4 9 1\n\x80\x80", b"P1\n5 4\n" + b"10001\n" * 4]
        trailers = [b"\n# page 2 follows\n", b"\n\n", b" # last row\n", b"", b"\n"]
        (self.dir / "pages.pbm").write_bytes(b"".join(p + t for p, t in zip(pages, trailers)))
        masks = []
        for i, page in enumerate(pages):
            (self.dir / f"page{i}.pbm").write_bytes(page)
            masks.append(self.mask_of(self.dir / f"page{i}.pbm"))
        return masks

    def assert_folder(self, folder, masks):
        made = sorted(p.name for p in (self.dir / folder).iterdir())
        self.assertEqual(made, [f"mask-{i + 1:04d}.pbm" for i in range(len(masks))])
        for i, mask in enumerate(masks):
            self.assertEqual((self.dir / folder / made[i]).read_bytes(), mask, made[i])

    def test_masks_takes_every_page_of_a_stream(self):
        function = masks_function()
        masks = self.stream_pages()
        for feed in ("masks book < pages.pbm", "cat pages.pbm | masks book"):
            with self.subTest(feed=feed):
                shutil.rmtree(self.dir / "book", ignore_errors=True)
                done = self.shell(function + feed)
                self.assertEqual(done.stderr, b"")
                self.assert_folder("book", masks)
        # Twelve pages sort by their names.
        (self.dir / "one.pbm").write_bytes(b"P1 1 1 0\n")
        (self.dir / "twelve.pbm").write_bytes(b"P1 1 1 0\n" * 12)
        self.shell(function + "masks twelve < twelve.pbm")
        self.assert_folder("twelve", [self.mask_of(self.dir / "one.pbm")] * 12)

    def test_masks_stops_loudly_at_a_page_that_fails(self):
        function = masks_function()
        masks = self.stream_pages()
        broken = (self.dir / "pages.pbm").read_bytes() + b"P4 9 9\n\x01"
        (self.dir / "broken.pbm").write_bytes(broken)
        for feed in ("masks book < broken.pbm", "cat broken.pbm | masks book"):
            with self.subTest(feed=feed):
                shutil.rmtree(self.dir / "book", ignore_errors=True)
                done = self.shell(function + feed, check=False)
                self.assertNotEqual(done.returncode, 0)
                self.assertIn(b"bordermask: standard input: the raster ends early", done.stderr)
                self.assertIn(b"masks: book: page 6 failed; pages 1 to 5 are masked", done.stderr)
                self.assert_folder("book", masks)
        # A folder that holds masks already is left alone.
        done = self.shell(function + "masks book < pages.pbm", check=False)
        self.assertNotEqual(done.returncode, 0)
        self.assertIn(b"File exists", done.stderr)
        # A producer that fails fails the pipeline, under pipefail.
        done = self.shell(function + "set -o pipefail\n"
                          "{ cat pages.pbm; exit 3; } | masks fresh", check=False)
        self.assertNotEqual(done.returncode, 0)
        self.assert_folder("fresh", masks)

    def book_tiff(self, pages):
        """A TIFF of grey pages cut from the README's page, and the masks of
        its pages. The pages are cut here and made a book by one convert."""
        width, height, rows = unpack_pbm(PAGE.read_bytes())
        frames, masks = [], []
        for i in range(pages):
            cut = [row[i * 10:i * 10 + 300] for row in rows[i * 20:i * 20 + 400]]
            grey = self.dir / f"frame{i:02d}.pgm"
            grey.write_bytes(b"P5 300 400 255\n" + bytes(0 if p else 255 for r in cut for p in r))
            frames.append(str(grey))
            packed = b"".join(int("".join(map(str, r)) + "0" * 4, 2).to_bytes(38, "big")
                              for r in cut)
            masks.append(subprocess.run([TOOL], input=b"P4 300 400\n" + packed,
                                        capture_output=True, check=True).stdout)
        subprocess.run(["convert", *frames, str(self.dir / "book.tiff")], check=True)
        return masks

    def book_script(self, driver_prefix):
        """The book functions, and the lines of the recipe that start so."""
        text = recipe("book")
        functions = text[:text.index("tiff_page()")]
        drivers = [line for line in text.splitlines() if line.startswith(driver_prefix)]
        return functions, "\n".join(drivers) + "\n"

    # Forty pages of a TIFF, a page at a time; under ImageMagick limits too
    # small for the whole book at once, the stream recipe fails loudly and
    # the book recipe still masks every page; a converter that fails stops it.
    def test_book_masks_every_page_of_a_tiff(self):
        masks = self.book_tiff(40)
        functions, driver = self.book_script(("tiff_page", "book_masks book "))
        limits = "export MAGICK_MEMORY_LIMIT=4MiB MAGICK_DISK_LIMIT=4MiB\n"
        done = self.shell(limits + functions + driver)
        self.assertEqual(done.stderr, b"")
        self.assert_folder("book", masks)
        stream = masks_function() + "set -o pipefail\n"
        done = self.shell(limits + stream + "convert book.tiff -threshold 50% pbm:- | masks whole",
                          check=False)
        self.assertNotEqual(done.returncode, 0)
        self.assertIn(b"convert: ", done.stderr)
        done = self.shell("export MAGICK_MEMORY_LIMIT=1KiB MAGICK_DISK_LIMIT=1KiB\n" +
                          functions + driver.replace("book_masks book ", "book_masks tight "),
                          check=False)
        self.assertNotEqual(done.returncode, 0)
        self.assertIn(b"book_masks: tight: page 1 of 40 failed", done.stderr)
        self.assertEqual(list((self.dir / "tight").iterdir()), [])
        # A book that cannot be read has no pages.
        (self.dir / "book.tiff").write_bytes(b"II*\0")
        done = self.shell(functions + driver.replace("book_masks book ", "book_masks none "),
                          check=False)
        self.assertNotEqual(done.returncode, 0)
        self.assertIn(b"book_masks: none: no pages", done.stderr)

    # A PDF a page at a time, to masks and to cleaned pages: the same masks
    # on every run, and each cleaned page is the page blanked by its mask.
    def test_book_masks_and_cleans_every_page_of_a_pdf(self):
        frames = [self.dir / "one.png", self.dir / "two.png"]
        subprocess.run(["convert", str(PAGE), "-colorspace", "gray", str(frames[0])], check=True)
        subprocess.run(["convert", str(PAGE), "-rotate", "90", "-colorspace", "gray",
                        str(frames[1])], check=True)
        subprocess.run(["gm", "convert", "-units", "PixelsPerInch", "-density", "300",
                        *map(str, frames), str(self.dir / "book.pdf")], check=True,
                       capture_output=True)
        functions, driver = self.book_script(
            ("pdf_page", "book_masks book-pdf", "book_clean book-clean"))
        self.shell(functions + driver)
        masks = sorted((self.dir / "book-pdf").iterdir())
        self.assertEqual([p.name for p in masks], ["mask-0001.pbm", "mask-0002.pbm"])
        self.shell(functions + driver.replace("book-pdf", "again").replace("book_clean", ": "))
        for mask in masks:
            self.assertEqual((self.dir / "again" / mask.name).read_bytes(), mask.read_bytes())
        for i, mask in enumerate(masks):
            _, _, kept = unpack_pbm(mask.read_bytes())
            page = self.shell(f"pdftoppm -gray -r 300 -f {i + 1} -l {i + 1} book.pdf | "
                              "convert - -threshold 50% pbm:-").stdout
            _, _, pixels = unpack_pbm(page)
            _, _, clean = self.pbm(self.dir / "book-clean" / f"clean-{i + 1:04d}.png")
            self.assertEqual(clean, [[p & m for p, m in zip(pr, mr)]
                                     for pr, mr in zip(pixels, kept)])
        self.assertEqual(sorted(p.name for p in (self.dir / "book-clean").iterdir()),
                         ["clean-0001.png", "clean-0002.png"])

    # A 600 dpi page through GraphicsMagick: the mask of the page it was made of.
    def test_tiff600_masks_an_a4_page_at_600_dpi(self):
        self.shell(f"gm convert '{PAGE}' -sample '4960x7016!' page600.pbm && "
                   "gm convert page600.pbm -colorspace gray book.tiff")
        functions, _ = self.book_script("none")
        self.shell(functions + recipe("tiff600"))
        self.assert_folder("book", [self.mask_of(self.dir / "page600.pbm")])


if __name__ == "__main__":
    unittest.main()
