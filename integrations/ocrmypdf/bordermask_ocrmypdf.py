# SPDX-License-Identifier: MIT
"""An OCRmyPDF plugin that blanks the dark surround of every page with bordermask.

    ocrmypdf --plugin /usr/share/bordermask/bordermask_ocrmypdf.py in.pdf out.pdf

Each page image is thresholded to black and white, framed in two black
pixels and masked by the bordermask Python module where it can be imported,
in the worker's own process; elsewhere, or with --bordermask-tool, it is
handed to the bordermask tool as a raw PBM image. Both make the same mask.
The frame makes the border vote pick black, so the mask marks the dark area that touches the page's edge,
and nothing on a page whose margins are white. Where the mask is white, the
page image, colour, grey or black and white, is painted white; its pixel size
and resolution stay as they were, which OCRmyPDF needs to keep the text layer
in place. OCR always sees the cleaned page; the visible page is cleaned too
when OCRmyPDF rasterises it (--force-ocr, or its own cleaning and deskewing),
unless --bordermask-ocr-only is given. Where both are made from the same page
image, the mask worked out for OCR's lossless image serves the visible page
too, so that the reader sees what OCR read.

A page whose mask would blank --bordermask-max-blank percent of it or more (an
all-dark page, a dark photograph) is left as it is, with a warning; a page
blanked by more than half is cleaned, with a warning.

A page that cannot be cleaned (the module runs out of memory, the tool is
missing, fails, runs past --bordermask-timeout, or writes a mask of another
size or one that the fill cannot have made) fails the whole run with a message naming the page: no page
is ever written half cleaned.
"""

import argparse
import io
import logging
import math
import os
import shutil
import signal
import subprocess
import time

from PIL import Image, ImageOps

try:
    import numpy
    import bordermask
except ImportError:
    bordermask = None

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


# The frame around the page, in pixels: the fill always reaches it, and
# -expand grows what is kept by one pixel only, so its outer ring comes back
# white from the tool, whatever the page.
FRAME = 2


def percent(text):
    """A share given as 50 or 50%."""
    try:
        return float(text[:-1] if text.endswith("%") else text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a percentage: {text!r}") from None


def seconds(text):
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a number of seconds: {text!r}") from None
    if value < 0:
        raise argparse.ArgumentTypeError(f"a negative number of seconds: {text!r}")
    return value


@hookimpl
def add_options(parser):
    group = parser.add_argument_group(
        "bordermask", "Blank the dark surround of each page with bordermask"
    )
    group.add_argument(
        "--bordermask-threshold",
        type=percent,
        default=50.0,
        metavar="PERCENT",
        help="grey level below which a pixel counts as dark, in percent of white, "
        "above 0 and below 100 (default 50)",
    )
    group.add_argument(
        "--bordermask-max-blank",
        type=percent,
        default=95.0,
        metavar="PERCENT",
        help="leave a page as it is when its mask would blank this share of it or more "
        "(default 95)",
    )
    group.add_argument(
        "--bordermask-timeout",
        type=seconds,
        default=None,
        metavar="SECONDS",
        help="fail a page whose tool runs longer (default 30 s and 1 s for each 10 "
        "megapixels; 0 for no limit)",
    )
    group.add_argument(
        "--bordermask-expand",
        action="store_true",
        help="keep one more pixel around what is kept (bordermask -expand)",
    )
    group.add_argument(
        "--bordermask-tool",
        default=None,
        metavar="PATH",
        help="run this bordermask program on each page, even where the bordermask Python "
        "module can be imported (default: the module, or else bordermask on PATH)",
    )
    group.add_argument(
        "--bordermask-ocr-only",
        action="store_true",
        help="clean only the image that OCR sees; leave the visible page as it is",
    )


@hookimpl
def check_options(options):
    if not 0 < options.bordermask_threshold < 100:
        raise BadArgsError(
            "bordermask: --bordermask-threshold must be above 0 and below 100 (percent)"
        )
    if not 0 < options.bordermask_max_blank <= 100:
        raise BadArgsError(
            "bordermask: --bordermask-max-blank must be above 0 and at most 100 (percent)"
        )


# The file of a page's temporary folder that keeps the mask worked out for
# OCR's image, for the visible page where both come from the same page image.
SHARED_MASK = "bordermask.pbm"


@hookimpl
def filter_ocr_image(page, image):
    start = time.perf_counter()
    reached, share = surround_mask(image, page)
    if same_page_image(page.options) and not page.options.bordermask_ocr_only:
        reached.save(page.get_path(SHARED_MASK), format="PPM")
    cleaned = blank_surround(image, reached, share, page, "the image for OCR")
    report(page, "the image for OCR", cleaned is not None, share, start)
    return image if cleaned is None else cleaned


@hookimpl
def filter_page_image(page, image_filename):
    if page.options.bordermask_ocr_only:
        return image_filename
    start = time.perf_counter()
    with Image.open(image_filename) as image:
        image.load()
        kind = image.format
        reached, share = shared_mask(page, image.size)
        # A shared mask was judged, and warned of, with OCR's image.
        warn = reached is None
        if reached is None:
            reached, share = surround_mask(image, page)
        cleaned = blank_surround(image, reached, share, page, "the visible page", warn)
        # A page with nothing to blank is left as it was written, byte for byte.
        if cleaned is not None:
            save_like(cleaned, image_filename, kind)
    report(page, "the visible page", cleaned is not None, share, start)
    return image_filename


def same_page_image(options):
    """Whether OCRmyPDF makes OCR's image and the visible page from one page
    image, with none of its preprocessing applied to one of them only: not
    unpaper on OCR's image alone (--clean without --clean-final), not a second
    rasterisation without vectors, not a deskew of each on its own, and not the
    text areas painted white in OCR's image (all but --force-ocr). The visible
    page may still be re-encoded as JPEG, which moves grey levels across the
    threshold: the lossless image's mask is the one both must share."""
    return (
        options.force_ocr
        and not options.remove_vectors
        and bool(options.clean) == bool(options.clean_final)
    )


def shared_mask(page, size):
    """The mask kept from OCR's image of the same page image, scaled to size
    by nearest neighbour where it differs, and its blanked share; None and
    None where there is none."""
    path = page.get_path(SHARED_MASK)
    if not same_page_image(page.options) or not path.exists():
        return None, None
    with Image.open(path) as kept:
        kept.load()
        reached = kept if kept.size == size else kept.resize(size, Image.NEAREST)
    return reached, blanked_share(reached)


def report(page, what, blanked, share, start):
    """Says what was done, and in how long, for ocrmypdf -v."""
    done = "blanked the surround of" if blanked else "blanked nothing of"
    log.debug(
        "bordermask: page %d: %s %s (the mask is white on %.1f %% of it) in %.0f ms, by %s",
        page.pageno + 1,
        done,
        what,
        100 * share,
        1000 * (time.perf_counter() - start),
        masker(page.options),
    )


def masker(options):
    """What makes the masks: the module, or the tool that runs."""
    return "the bordermask module" if by_module(options) else tool_name(options)


def by_module(options):
    """Whether the module makes the masks: where it can be imported, unless
    --bordermask-tool names a tool."""
    return options.bordermask_tool is None and bordermask is not None


def save_like(image, path, kind):
    """Writes the image over path in its format, with its resolution; a JPEG
    keeps its quantisation tables, so that it loses no more than once."""
    params = {}
    if "dpi" in image.info:
        params["dpi"] = image.info["dpi"]
    if kind == "JPEG":
        params["quality"] = "keep"
    image.save(path, format=kind, **params)


def blanked_share(reached):
    """The share of the page's pixels that the mask makes white."""
    return reached.histogram()[255] / (reached.width * reached.height)


def blank_surround(image, reached, share, page, what, warn=True):
    """Paints white the dark area that touches the image's edge (white in
    reached, the mask, of which share is the blanked share), and returns the
    image painted, or None when it is left as it is. A page whose share
    reaches --bordermask-max-blank is left as it is (an all-dark page, a dark
    photograph); one blanked by more than half is named."""
    if share == 0:
        return None
    limit = page.options.bordermask_max_blank
    if 100 * share >= limit:
        if warn:
            log.warning(
                "bordermask: page %d: left as it is: its mask would blank %.1f %% of %s "
                "(--bordermask-max-blank %g)",
                page.pageno + 1,
                100 * share,
                what,
                limit,
            )
        return None
    if share > 0.5 and warn:
        log.warning(
            "bordermask: page %d: blanked %.1f %% of %s; --bordermask-max-blank %d "
            "would leave it as it is",
            page.pageno + 1,
            100 * share,
            what,
            math.floor(100 * share),
        )
    if image.mode not in WHITE:
        info = image.info
        image = image.convert("RGB")
        image.info = dict(info)
    image.paste(WHITE[image.mode], (0, 0, image.width, image.height), reached)
    return image


def surround_mask(image, page):
    """The pixels that the fill reaches from the framed edge, white in a
    1-bit image, and the share of the page that they are."""
    if by_module(page.options):
        return module_mask(image, page)
    pbm = framed_pbm(image, page.options.bordermask_threshold)
    width, height = image.size
    framed = (width + 2 * FRAME, height + 2 * FRAME)
    mask = run_tool(pbm, page, framed[0] * framed[1])
    if mask.size != framed:
        fail(
            page,
            SubprocessOutputError,
            f"the mask is {mask.width} x {mask.height} pixels, "
            f"the framed page {framed[0]} x {framed[1]}",
        )
    if not outer_ring_white(mask):
        fail(
            page,
            SubprocessOutputError,
            f"the mask's outer ring is not all white: {tool_name(page.options)} "
            "wrote no mask of the framed page",
        )
    # The mask is black where the image is kept: reached pixels are white.
    reached = mask.crop((FRAME, FRAME, width + FRAME, height + FRAME))
    return reached, blanked_share(reached)


def module_mask(image, page):
    """surround_mask by the Python module, in this process: the same frame
    and threshold, and the same mask, with as few passes over the page as
    Pillow and numpy allow."""
    grey = image if image.mode == "L" else image.convert("L")
    dark = framed_dark(grey, page.options.bordermask_threshold)
    try:
        kept = bordermask.mask(dark, expand=page.options.bordermask_expand)
    except MemoryError as error:
        fail(page, SubprocessOutputError, f"{error} (the bordermask module)")
    inner = kept[FRAME:-FRAME, FRAME:-FRAME]
    share = (inner.size - numpy.count_nonzero(inner)) / inner.size
    # Kept pixels are the 1-bit image's black, reached ones its white.
    packed = numpy.packbits(inner, axis=1).tobytes()
    return Image.frombytes("1", image.size, packed, "raw", "1;I"), share


def framed_dark(grey, percent):
    """The grey image's dark pixels (True), framed in dark, as a numpy array.
    The grey levels are copied by Pillow straight into the framed array's
    memory, which a grey image maps: a third of the time that numpy takes to
    read the image. Where the copy does not land there (a Pillow that copies
    a mapped image before writing it), as a first pixel set to another level
    shows, numpy reads the image instead."""
    width, height = grey.size
    levels = numpy.empty((height + 2 * FRAME, width + 2 * FRAME), numpy.uint8)
    for frame in (levels[:FRAME], levels[-FRAME:], levels[:, :FRAME], levels[:, -FRAME:]):
        frame[...] = 0
    first = grey.getpixel((0, 0))
    levels[FRAME, FRAME] = (first + 1) % 256
    mapped = Image.frombuffer("L", (levels.shape[1], levels.shape[0]), levels, "raw", "L", 0, 1)
    mapped.readonly = 0
    mapped.paste(grey, (FRAME, FRAME))
    if levels[FRAME, FRAME] != first:
        levels[FRAME:-FRAME, FRAME:-FRAME] = numpy.asarray(grey)
    # Compared as bytes, in place.
    dark = levels.view(bool)
    numpy.less(levels, dark_below(percent), out=dark)
    return dark


def tool_name(options):
    return options.bordermask_tool or "bordermask"


def outer_ring_white(mask):
    """Whether the outermost ring of pixels is all white, as the fill leaves it."""
    width, height = mask.size
    ring = (
        (0, 0, width, 1),
        (0, height - 1, width, height),
        (0, 0, 1, height),
        (width - 1, 0, width, height),
    )
    return all(mask.crop(strip).getextrema() == (255, 255) for strip in ring)


def dark_below(percent):
    """The grey level below which a pixel is dark: percent of white, rounded
    up, which every whole grey level is below exactly when it is below the
    share itself."""
    return math.ceil(percent * 255 / 100)


def framed_pbm(image, percent):
    """The image thresholded (dark is black), framed in black, as raw PBM."""
    level = dark_below(percent)
    grey = image.convert("L")
    bilevel = grey.point([0 if value < level else 255 for value in range(256)], mode="1")
    framed = ImageOps.expand(bilevel, border=FRAME, fill=0)
    out = io.BytesIO()
    framed.save(out, format="PPM")
    return out.getvalue()


def run_tool(pbm, page, pixels):
    options = page.options
    tool = tool_name(options)
    found = shutil.which(tool)
    if found is None:
        fail(page, MissingDependencyError, f"cannot run {tool!r}: not found (--bordermask-tool)")
    command = [found] + (["-expand"] if options.bordermask_expand else [])
    limit = options.bordermask_timeout
    if limit is None:
        limit = 30 + pixels / 10e6
    try:
        done = run_with_limit(command, pbm, limit)
    except OSError as error:
        fail(page, MissingDependencyError, f"cannot run {tool!r}: {error.strerror}")
    except subprocess.TimeoutExpired:
        fail(page, SubprocessOutputError, f"{tool} ran past {limit:g} s (--bordermask-timeout)")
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


def run_with_limit(command, data, limit):
    """Runs the command on data, in a process group of its own that is ended
    whole once it runs past limit seconds (0: no limit)."""
    with subprocess.Popen(
        command,
        stdin=subprocess.PIPE,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        start_new_session=True,
    ) as child:
        try:
            out, err = child.communicate(data, timeout=limit or None)
        except subprocess.TimeoutExpired:
            os.killpg(child.pid, signal.SIGKILL)
            child.communicate()
            raise
    return subprocess.CompletedProcess(command, child.returncode, out, err)


def fail(page, kind, reason):
    raise kind(f"bordermask: page {page.pageno + 1}: {reason}")
