// Shared by the fuzz targets: a fatal error ends the one input instead of the
// process, and every allocation the tool makes comes from a small budget, so
// that exhausted memory is reached on ordinary inputs and everything can be
// freed again before the next input.
#pragma once

#include <cstddef>

namespace fuzz {

struct Ended {};  // thrown where the tool would have exited with status 1

// Installs the hooks; call once, from LLVMFuzzerInitialize.
void install(std::size_t budget_bytes);

// Sets the budget for the next input.
void set_budget(std::size_t budget_bytes);

// Frees every block handed out since the last call.
void release_all();

}  // namespace fuzz
