// The Python module bordermask: the tool's border mask of a numpy array, in
// the process, with the interpreter's lock released while the page is packed,
// filled and unpacked.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "bitmap/pack.hpp"
#include "mask/library.hpp"
#ifdef BORDERMASK_TEST_SEAMS
#include "mask/stack.hpp"
#endif

namespace py = pybind11;

namespace {

// The pixels of a 2-D array as numpy lays them out: any strides, any item
// size. A pixel is black when any byte of its item is not 0, which holds in
// either byte order.
struct Pixels {
  // Borrowed from the numpy array, which must outlive this struct. It points at pixel (0, 0),
  // which is not the lowest address when a step is negative.
  const unsigned char* data;
  // Both steps count bytes, not items, and can be negative, as in a flipped view.
  py::ssize_t row_step;
  py::ssize_t col_step;
  py::ssize_t item_bytes;
  int cols;
  int rows;
};

// Packs one row of any layout, eight pixels to a byte with the leftmost in the high bit. With 10
// columns, byte 1 takes columns 8 and 9 into bits 7 and 6, and its six padding bits stay 0.
void pack_items(const unsigned char* row, const Pixels& pixels, unsigned char* packed) {
  for (int byte = 0; byte < static_cast<int>(packed_row_bytes(pixels.cols)); ++byte) {
    unsigned char bits = 0;
    for (int col = 8 * byte; col < pixels.cols && col < 8 * byte + 8; ++col) {
      const unsigned char* item = row + col * pixels.col_step;
      unsigned char any = 0;
      // Every byte counts: a 16-bit 256 has one zero byte and one byte of 1, so testing a single
      // byte could take it for white.
      for (py::ssize_t i = 0; i < pixels.item_bytes; ++i) any |= item[i];
      bits |= (any != 0) << (7 - col % 8);
    }
    packed[byte] = bits;
  }
}

void pack_page(const Pixels& pixels, bordermask::Page& page) {
  // The quick path needs pixels that touch. A uint8 view of every second column has a col_step of
  // 2 and goes item by item. The row step does not matter, as each row's start is worked out
  // separately.
  const bool bytes_in_a_row = pixels.item_bytes == 1 && pixels.col_step == 1;
  for (int r = 0; r < pixels.rows; ++r) {
    const unsigned char* row = pixels.data + r * pixels.row_step;
    if (bytes_in_a_row)
      pack_nonzero_row(row, pixels.cols, page.row(r));
    else
      pack_items(row, pixels, page.row(r));
  }
}

struct Output {
  unsigned char* data;
  int cols;
};

// Called from mask_page while the interpreter's lock is released, so it may touch only the raw
// output bytes, no Python object.
void unpack_mask_row(void* context, int row, const unsigned char* bits) {
  const auto& out = *static_cast<const Output*>(context);
  // Widened before multiplying: row 50000 of a 50000-column mask starts at byte 2500000000, past
  // what an int holds.
  unpack_row(bits, out.data + static_cast<std::size_t>(row) * out.cols, out.cols);
}

// The array's pixels, or the Python error that refuses it.
Pixels pixels_of(const py::array& image) {
  const char kind = image.dtype().kind();
  if (kind != 'b' && kind != 'i' && kind != 'u')
    throw py::type_error("bordermask.mask: the image must hold bool or integer pixels, not " +
                         std::string(py::str(image.dtype())));
  // Checked before the shape is read, since shape(1) and strides(1) exist only with a second
  // dimension.
  if (image.ndim() != 2)
    throw py::value_error("bordermask.mask: the image must have 2 dimensions, not " +
                          std::to_string(image.ndim()));
  const py::ssize_t rows = image.shape(0), cols = image.shape(1);
  if (rows == 0 || cols == 0)
    throw py::value_error("bordermask.mask: the image is empty (" + std::to_string(rows) + " x " +
                          std::to_string(cols) + ")");
  // Keeps the narrowing casts to int below from changing a side.
  if (rows > INT_MAX || cols > INT_MAX)
    throw py::value_error("bordermask.mask: the image is too large: a side is over 2147483647");
  return {static_cast<const unsigned char*>(image.data()),
          image.strides(0),
          image.strides(1),
          image.itemsize(),
          static_cast<int>(cols),
          static_cast<int>(rows)};
}

// Work on Python objects happens before the lock is released or after it is taken back; in
// between, only raw pointers are used.
py::array_t<std::uint8_t> mask(const py::object& given, bool expand) {
  // Turns away a bare number or None here, which numpy would otherwise wrap in an array without
  // dimensions. Nested lists pass as sequences.
  if (!py::isinstance<py::array>(given) && !py::hasattr(given, "__array_interface__") &&
      !py::hasattr(given, "__array__") && !py::isinstance<py::sequence>(given))
    throw py::type_error("bordermask.mask: the image must be a numpy array, not " +
                         std::string(py::str(given.get_type().attr("__name__"))));
  // May be a converted copy; holding it here keeps the pixel pointer valid through the fill. On
  // failure ensure clears Python's error and returns an empty handle.
  const auto image = py::array::ensure(given);
  if (!image) throw py::type_error("bordermask.mask: the image cannot be read as a numpy array");
  const Pixels pixels = pixels_of(image);
  // A fresh array lies row after row without gaps, which unpack_mask_row relies on to find a row.
  py::array_t<std::uint8_t> out({pixels.rows, pixels.cols});
  Output output{out.mutable_data(), pixels.cols};
  bordermask::Outcome outcome;
  {
    // Declared before page, so page is freed first and the lock is retaken last. The outcome lives
    // outside the block because its message is needed afterwards.
    py::gil_scoped_release unlocked;
    bordermask::Page page;
    outcome = bordermask::make_page(pixels.cols, pixels.rows, page);
    if (outcome.ok()) {
      pack_page(pixels, page);
      outcome = bordermask::mask_page(page, expand, unpack_mask_row, &output);
    }
  }
  // Raised by hand, as a runtime_error would reach Python as RuntimeError. Setting a Python error
  // needs the lock, which is held again by now.
  if (outcome.failure == bordermask::Outcome::out_of_memory) {
    PyErr_SetString(PyExc_MemoryError, ("bordermask.mask: " + outcome.message).c_str());
    throw py::error_already_set();
  }
  if (!outcome.ok()) throw std::runtime_error("bordermask.mask: " + outcome.message);
  return out;
}

#ifdef BORDERMASK_TEST_SEAMS
// Takes realloc's parameters so that it can stand in the hook; a null result leaves the old block
// as it was.
void* refused(void*, std::size_t) {
  return nullptr;
}

// For the tests: every growth step of the fill's stack after its first
// refused, as when memory is exhausted, or the allocator back.
void refuse_stack_growth(bool refuse) {
  // Stays in force after the call, so a test must pass false to restore std::realloc.
  fill_seams::realloc_hook = refuse ? refused : std::realloc;
}
#endif

constexpr const char* mask_doc = R"(mask(image, expand=False)

The border mask of a black-and-white image, as the bordermask tool makes it.

image is a 2-D array (rows x columns) of bool or of any integer type, in
either byte order and with any strides: a pixel is black where it is not 0,
as in PBM. The background colour is the one that holds at least half of the
border pixels (a tie goes to white); the fill starts from every second
border position and steps left, right, up and down through that colour.

Returns a new uint8 array of the same shape: 0 where the fill reached
background, 1 where the pixel is kept. With expand=True the kept area grows
by one pixel in all eight directions. The mask equals the tool's on the same
image, bit for bit.

The fill runs without the global interpreter lock, so threads can mask
pages side by side.

Raises TypeError when the image is not an array of bool or integers,
ValueError when it does not have two dimensions or has a side of 0, and
MemoryError when memory runs out.

Example, a page blanked outside its content:

    page = numpy.asarray(PIL.Image.open("scan.png").convert("L")) < 128
    kept = bordermask.mask(page)
    cleaned = page & kept.astype(bool)
)";

}  // namespace

PYBIND11_MODULE(bordermask, module) {
  module.doc() =
      "The border mask of black-and-white images: the background that touches the border, "
      "found by the bordermask tool's own flood fill.";
  module.attr("__version__") = BORDERMASK_VERSION;
  module.def("mask", &mask, py::arg("image"), py::arg("expand") = false, mask_doc);
#ifdef BORDERMASK_TEST_SEAMS
  module.def("_refuse_stack_growth", &refuse_stack_growth, py::arg("refuse"));
#endif
}
