# SPDX-License-Identifier: MIT
"""An OCRmyPDF plugin that blanks the dark surround of every page with bordermask.

    ocrmypdf --plugin /usr/share/bordermask/bordermask_ocrmypdf.py in.pdf out.pdf

Each page image is thresholded to black and white, framed in one black pixel
and handed to bordermask as a raw PBM image. The frame makes the border vote
pick black, so the mask marks the dark area that touches the page's edge, and
nothing on a page whose margins are white. Where the mask is white, the page
image, colour, grey or black and white, is painted white; its pixel size and
resolution stay as they were, which OCRmyPDF needs to keep the text layer in
place. OCR always sees the cleaned page; the visible page is cleaned too when
OCRmyPDF rasterises it (--force-ocr, or its own cleaning and deskewing),
unless --bordermask-ocr-only is given.

A page that cannot be cleaned (the tool is missing, it fails, or its mask has
another size) fails the whole run with a message naming the page: no page is
ever written half cleaned.
"""

import io
import logging
import shutil
import subprocess
import time

from PIL import Image, ImageOps

from ocrmypdf import hookimpl
from ocrmypdf.exceptions import BadArgsError, MissingDependencyError, SubprocessOutputError

log = logging.getLogger(__name__)

# White in each image mode that is painted in place; other modes (a palette)
# are painted as RGB.
WHITE = {
    "1": 255,
    "L": 255,
    "LA": (255, 255),
    "I": 65535,
    "I;16": 65535,
    "RGB": (255, 255, 255),
    "RGBA": (255, 255, 255, 255),
    "CMYK": (0, 0, 0, 0),
}


@hookimpl
def add_options(parser):
    group = parser.add_argument_group(
        "bordermask", "Blank the dark surround of each page with bordermask"
    )
    group.add_argument(
        "--bordermask-threshold",
        type=float,
        default=50.0,
        metavar="PERCENT",
        help="grey level below which a pixel counts as dark, in percent of white (default 50)",
    )
    group.add_argument(
        "--bordermask-expand",
        action="store_true",
        help="keep one more pixel around what is kept (bordermask -expand)",
    )
    group.add_argument(
        "--bordermask-tool",
        default="bordermask",
        metavar="PATH",
        help="the bordermask program to run (default: bordermask on PATH)",
    )
    group.add_argument(
        "--bordermask-ocr-only",
        action="store_true",
        help="clean only the image that OCR sees; leave the visible page as it is",
    )


@hookimpl
def check_options(options):
    if not 0 < options.bordermask_threshold < 100:
        raise BadArgsError("bordermask: --bordermask-threshold must be between 0 and 100")


@hookimpl
def filter_ocr_image(page, image):
    start = time.perf_counter()
    cleaned = blank_surround(image, page)
    report(page, "the image for OCR", cleaned is not None, start)
    return image if cleaned is None else cleaned


@hookimpl
def filter_page_image(page, image_filename):
    if page.options.bordermask_ocr_only:
        return image_filename
    start = time.perf_counter()
    with Image.open(image_filename) as image:
        image.load()
        kind = image.format
        cleaned = blank_surround(image, page)
        # A page with nothing to blank is left as it was written, byte for byte.
        if cleaned is not None:
            save_like(cleaned, image_filename, kind)
    report(page, "the visible page", cleaned is not None, start)
    return image_filename


def report(page, what, blanked, start):
    """Says what was done, and in how long, for ocrmypdf -v."""
    done = "blanked the surround of" if blanked else "found no surround to blank on"
    log.debug(
        "bordermask: page %d: %s %s in %.0f ms",
        page.pageno + 1,
        done,
        what,
        1000 * (time.perf_counter() - start),
    )


def save_like(image, path, kind):
    """Writes the image over path in its format, with its resolution; a JPEG
    keeps its quantisation tables, so that it loses no more than once."""
    params = {}
    if "dpi" in image.info:
        params["dpi"] = image.info["dpi"]
    if kind == "JPEG":
        params["quality"] = "keep"
    image.save(path, format=kind, **params)


def blank_surround(image, page):
    """Paints white the dark area that touches the image's edge, and returns the
    image painted; None when there is nothing to paint."""
    reached = surround_mask(image, page)
    if reached.getbbox() is None:
        return None
    if image.mode not in WHITE:
        info = image.info
        image = image.convert("RGB")
        image.info = dict(info)
    image.paste(WHITE[image.mode], (0, 0, image.width, image.height), reached)
    return image


def surround_mask(image, page):
    """The pixels that bordermask reaches from the framed edge, white in a 1-bit image."""
    pbm = framed_pbm(image, page.options.bordermask_threshold)
    mask = run_tool(pbm, page)
    width, height = image.size
    if mask.size != (width + 2, height + 2):
        fail(
            page,
            SubprocessOutputError,
            f"the mask is {mask.width} x {mask.height} pixels, "
            f"the framed page {width + 2} x {height + 2}",
        )
    # The mask is black where the image is kept: reached pixels are white.
    return mask.crop((1, 1, width + 1, height + 1))


def framed_pbm(image, percent):
    """The image thresholded (dark is black), framed in one black pixel, as raw PBM."""
    level = percent * 255 / 100
    grey = image.convert("L")
    bilevel = grey.point([0 if value < level else 255 for value in range(256)], mode="1")
    framed = ImageOps.expand(bilevel, border=1, fill=0)
    out = io.BytesIO()
    framed.save(out, format="PPM")
    return out.getvalue()


def run_tool(pbm, page):
    options = page.options
    tool = options.bordermask_tool
    found = shutil.which(tool)
    if found is None:
        fail(page, MissingDependencyError, f"cannot run {tool!r}: not found (--bordermask-tool)")
    command = [found] + (["-expand"] if options.bordermask_expand else [])
    try:
        done = subprocess.run(command, input=pbm, capture_output=True, check=False)
    except OSError as error:
        fail(page, MissingDependencyError, f"cannot run {tool!r}: {error.strerror}")
    if done.returncode != 0:
        said = done.stderr.decode("utf-8", "replace").strip().splitlines()
        reason = f": {said[-1]}" if said else ""
        fail(page, SubprocessOutputError, f"{tool} exited with status {done.returncode}{reason}")
    try:
        mask = Image.open(io.BytesIO(done.stdout))
        mask.load()
    except (OSError, ValueError, SyntaxError) as error:
        fail(page, SubprocessOutputError, f"{tool} wrote no PBM mask ({error})")
    if mask.mode != "1":
        fail(page, SubprocessOutputError, f"{tool} wrote a {mask.mode} image, not a PBM mask")
    return mask


def fail(page, kind, reason):
    raise kind(f"bordermask: page {page.pageno + 1}: {reason}")
