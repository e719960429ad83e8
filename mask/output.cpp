// The mask written row by row into the writer's buffer, from the image and
// the unfilled set: no raster of the mask is ever held.
#include "mask/output.hpp"

#include "bitmap/memory.hpp"
#include "mask/expand/expand.hpp"
#include "mask/mask_row.hpp"

namespace {

void make_mask_rows(void* context, int first, int count, unsigned char* out) {
  const auto& state = *static_cast<const MaskState*>(context);
  for (int row = first; row < first + count; ++row, out += state.image.row_bytes)
    mask_row(state, row, out);
}

// Each row's 8 spare bytes past its end are the next row's first, written
// over when that row is made.
void make_expanded_rows(void* context, int first, int count, unsigned char* out) {
  auto& rows = *static_cast<ExpandedRows*>(context);
  for (int row = first; row < first + count; ++row, out += rows.row_bytes()) rows.make(row, out);
}

// Calls use(make, context) with the maker of the state's mask rows: as the
// fill left them, or expanded.
template <class Use>
void with_row_maker(const MaskState& state, Use use) {
  if (!state.expand) return use(make_mask_rows, const_cast<MaskState*>(&state));
  ExpandedRows rows(state);
  use(make_expanded_rows, &rows);
}

}  // namespace

void write_mask(const MaskState& state, std::FILE* stream) {
  with_row_maker(state, [&](PackedRowMaker make, void* maker) {
    pbm_writepacked(stream, state.cols, state.rows, make, maker);
  });
}

// One row at a time, in a buffer with the 8 spare bytes that both makers may
// write past the row.
void put_mask_rows(const MaskState& state, MaskRowSink sink, void* context) {
  BitmapBlock row(state.image.row_bytes + 8);
  with_row_maker(state, [&](PackedRowMaker make, void* maker) {
    for (int r = 0; r < state.rows; ++r) {
      make(maker, r, 1, row.get());
      sink(context, r, row.get());
    }
  });
}
