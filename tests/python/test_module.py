# The Python module against the tool: the same masks, bit for bit, on real
# pages, random images and the edge sizes, from arrays of every layout; the
# errors it raises; memory running out; and threads masking side by side.
#
# Run by ctest with PYTHONPATH at the module's build folder and
#   BORDERMASK_EXE    the tool,
#   BORDERMASK_REAL   the folder of real pages (*.pbm.gz),
#   BORDERMASK_SEAMS  the folder of the module's build with its test entry point.
import gzip
import os
import pathlib
import subprocess
import sys
import threading

import numpy as np
import pytest

import bordermask

TOOL = os.environ["BORDERMASK_EXE"]
REAL = pathlib.Path(os.environ["BORDERMASK_REAL"])


def pbm_bytes(image):
    """The image as raw P4, any non-zero pixel black."""
    rows, cols = image.shape
    bits = np.packbits(np.asarray(image) != 0, axis=1)
    return b"P4\n%d %d\n" % (cols, rows) + bits.tobytes()


def read_pbm(data):
    """A raw P4 image as a 2-D uint8 array of 0 and 1."""
    fields, at = [], 2
    assert data[:2] == b"P4"
    while len(fields) < 2:
        while data[at : at + 1].isspace():
            at += 1
        end = at
        while data[end : end + 1].isdigit():
            end += 1
        fields.append(int(data[at:end]))
        at = end
    cols, rows = fields
    bits = np.frombuffer(data, np.uint8, offset=at + 1).reshape(rows, -1)
    return np.unpackbits(bits, axis=1)[:, :cols]


def tool_mask(data, expand, tmp_path):
    page = tmp_path / "page.pbm"
    page.write_bytes(data)
    args = [TOOL] + (["-expand"] if expand else []) + [str(page)]
    return read_pbm(subprocess.run(args, check=True, capture_output=True).stdout)


def assert_same(got, expected):
    assert got.dtype == np.uint8 and got.shape == expected.shape
    differ = np.argwhere(got != expected)
    assert differ.size == 0, f"{len(differ)} pixels differ, first at (row, col) {differ[0]}"


REAL_PAGES = sorted(REAL.glob("*.pbm.gz"))


@pytest.mark.parametrize("page", REAL_PAGES, ids=lambda p: p.name.split(".pbm")[0])
def test_real_pages_mask_as_the_tool(page, tmp_path):
    data = gzip.decompress(page.read_bytes())
    image = read_pbm(data).astype(bool)
    for expand in (False, True):
        assert_same(bordermask.mask(image, expand=expand), tool_mask(data, expand, tmp_path))


def random_image(rng, rows, cols):
    return rng.random((rows, cols)) < rng.uniform(0.05, 0.7)


# Each array holds the same pixels as the bool image it comes from.
LAYOUTS = {
    "bool": lambda b: b,
    "uint8 of 0 and 255": lambda b: b.astype(np.uint8) * 255,
    "int8 of 0 and -1": lambda b: -b.astype(np.int8),
    "big-endian int16": lambda b: b.astype(">i2") * 256,
    "little-endian uint32": lambda b: b.astype("<u4") << 24,
    "int64": lambda b: b.astype(np.int64) * 7,
    "columns first": lambda b: np.asfortranarray(b),
    "a transposed view": lambda b: np.ascontiguousarray(b.T).T,
    "every other pixel of a larger array": lambda b: np.kron(b, np.ones((2, 3), bool))[::2, ::3],
    "upside down twice": lambda b: b[::-1][::-1],
    "mirrored view of a mirrored copy": lambda b: b[:, ::-1].copy()[:, ::-1],
    "read-only": lambda b: np.frombuffer(b.tobytes(), bool).reshape(b.shape),
}


@pytest.mark.parametrize("layout", LAYOUTS)
def test_random_images_in_every_layout_mask_as_the_tool(layout, tmp_path):
    rng = np.random.default_rng(len(layout))
    for _ in range(6):
        image = random_image(rng, rng.integers(1, 300), rng.integers(1, 300))
        array = LAYOUTS[layout](image)
        assert np.array_equal(array != 0, image)
        for expand in (False, True):
            assert_same(
                bordermask.mask(array, expand=expand),
                tool_mask(pbm_bytes(image), expand, tmp_path),
            )


EDGE_SIZES = [(1, 1), (1, 200), (200, 1), (2, 2), (3, 3)] + [
    (5, cols) for cols in (62, 63, 64, 65, 66, 127, 128, 129)
]


@pytest.mark.parametrize("rows,cols", EDGE_SIZES)
def test_edge_sizes_mask_as_the_tool(rows, cols, tmp_path):
    rng = np.random.default_rng(rows * 1000 + cols)
    images = [np.zeros((rows, cols), bool), np.ones((rows, cols), bool)]
    images += [random_image(rng, rows, cols) for _ in range(4)]
    for image in images:
        for expand in (False, True):
            assert_same(
                bordermask.mask(image, expand=expand),
                tool_mask(pbm_bytes(image), expand, tmp_path),
            )


@pytest.mark.parametrize(
    "image,error",
    [
        (np.zeros(5, np.uint8), ValueError),
        (np.zeros((3, 3, 3), bool), ValueError),
        (np.zeros((0, 4), bool), ValueError),
        (np.zeros((4, 0), np.int32), ValueError),
        (np.zeros((3, 3)), TypeError),
        (np.zeros((3, 3), np.float32), TypeError),
        (np.array([[object(), None]]), TypeError),
        (None, TypeError),
        ("page", TypeError),
    ],
    ids=["1-D", "3-D", "no rows", "no columns", "float64", "float32", "object", "None", "str"],
)
def test_bad_images_raise(image, error):
    with pytest.raises(error, match="bordermask.mask"):
        bordermask.mask(image)
    assert bordermask.mask(np.ones((2, 2), bool)).tolist() == [[0, 0], [0, 0]]


def test_nested_lists_are_taken_as_arrays():
    assert bordermask.mask([[0, 0, 0], [0, 1, 0], [0, 0, 0]]).tolist() == [
        [0, 0, 0],
        [0, 1, 0],
        [0, 0, 0],
    ]


# In a process of its own, with the module's build whose stack can be made
# to refuse to grow: the fill of a noisy page raises MemoryError, and the
# interpreter goes on to mask pages again.
OUT_OF_MEMORY = """
import numpy as np, bordermask
page = np.random.default_rng(1).random((1000, 1000)) < 0.3
small = np.zeros((3, 3), bool)
bordermask._refuse_stack_growth(True)
try:
    bordermask.mask(page)
    raise SystemExit("no MemoryError")
except MemoryError as error:
    assert str(error) == "bordermask.mask: out of memory", error
assert bordermask.mask(small).sum() == 0
bordermask._refuse_stack_growth(False)
assert bordermask.mask(page, expand=True).shape == page.shape
print("went on")
"""


def test_memory_running_out_raises_memory_error():
    env = dict(os.environ, PYTHONPATH=os.environ["BORDERMASK_SEAMS"])
    done = subprocess.run(
        [sys.executable, "-c", OUT_OF_MEMORY], env=env, capture_output=True, text=True
    )
    assert done.returncode == 0, done.stderr
    assert done.stdout == "went on\n"


def test_threads_mask_as_one_by_one():
    rng = np.random.default_rng(8)
    pages = [random_image(rng, rng.integers(500, 900), rng.integers(500, 900)) for _ in range(8)]
    alone = [bordermask.mask(page, expand=True) for page in pages]
    together = [None] * len(pages)

    def mask(i):
        for _ in range(3):
            together[i] = bordermask.mask(pages[i], expand=True)

    threads = [threading.Thread(target=mask, args=(i,)) for i in range(len(pages))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    for got, expected in zip(together, alone):
        assert_same(got, expected)
