// The mask written row by row into the writer's buffer, from the image and
// the unfilled set: no raster of the mask is ever held.
#include "mask/output.hpp"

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

}  // namespace

void write_mask(const MaskState& state, std::FILE* stream) {
  if (!state.expand) {
    pbm_writepacked(stream, state.cols, state.rows, make_mask_rows, const_cast<MaskState*>(&state));
    return;
  }
  ExpandedRows rows(state);
  pbm_writepacked(stream, state.cols, state.rows, make_expanded_rows, &rows);
}
