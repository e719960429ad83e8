// Shared by the fuzz targets: every allocation the tool makes comes from a
// small budget, so that exhausted memory is reached on ordinary inputs (a
// failure ends the one input: the targets catch its RunFailure), and
// everything can be freed again before the next input.
#pragma once

#include <cstddef>

namespace fuzz {

// Installs the hooks; call once, from LLVMFuzzerInitialize.
void install(std::size_t budget_bytes);

// Sets the budget for the next input.
void set_budget(std::size_t budget_bytes);

// Frees every block handed out since the last call.
void release_all();

}  // namespace fuzz
