# The README's recipes, each run as it is written there, with ImageMagick's
# convert, GNU parallel and tar, on pages made here and on real pages. Run by
# tests/recipes/run with BORDERMASK_EXE, README_PATH, PAGE (the README's page)
# and BORDERMASK_REAL (bench/real) set.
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


def recipe(name):
    """The code block after the README's <!-- recipe: name --> line."""
    found = re.search(r"<!-- recipe: " + re.escape(name) + r" -->\n```\n(.*?)```\n", README, re.S)
    assert found, f"no recipe {name} in the README"
    return found.group(1)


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

    def scans(self):
        """Two books whose pages share names, one of them broken."""
        for book, count in (("book1", 1), ("book2", 2)):
            (self.dir / "scans" / book).mkdir(parents=True)
        shutil.copy(PAGE, self.dir / "scans/book1/0001.pbm")
        (self.dir / "scans/book2/0001.pbm").write_bytes(b"P1 3 3 000 010 000\n")
        (self.dir / "scans/book2/0002.pbm").write_bytes(b"P4 9 9\n\x01")
        return {"book1/0001.pbm": self.mask_of(self.dir / "scans/book1/0001.pbm"),
                "book2/0001.pbm": self.mask_of(self.dir / "scans/book2/0001.pbm")}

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
        self.shell("tar -C scans -cf scans.tar book1 book2 && rm -r scans")
        done = self.shell("umask 022\n" + recipe("tar"), check=False)
        self.assertNotEqual(done.returncode, 0)
        self.assertIn(b"bordermask: that was book2/0002.pbm", done.stderr)
        self.assert_masks(expected)
        for path in (self.dir / "masks").rglob("*.pbm"):
            self.assertEqual(stat.S_IMODE(path.stat().st_mode), 0o644, path)


if __name__ == "__main__":
    unittest.main()
