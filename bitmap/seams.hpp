// Replaceable hooks for tests and fuzzing. The defaults are the release
// behaviour: the platform's allocator, and a fatal error that prints and exits.
#pragma once

#include <cstddef>

namespace bitmap_seams {

// Called by the tool with the whole line to report ("bordermask: out of
// memory", or the usage line) when its run fails (see end_process_on_failure). It
// must not return; if it does, the process exits with status 1.
using FatalHook = void (*)(const char* line);
extern FatalHook fatal_hook;

// The default fatal hook: the line on standard error, then exit(1).
void print_and_exit(const char* line);

// The allocator behind pm_allocarray and every buffer of the layer and the
// expansion: a null result is reported as "out of memory". The layer asks
// for no more than alignof(std::max_align_t) and aligns large blocks itself
// (see bitmap_alloc_pages); the default's blocks are zeroed (see alloc.cpp),
// but for those asked for with an alignment of 0, whose users write them
// whole.
// free_hook gives back what alloc_hook and resize_hook gave.
using AllocHook = void* (*)(std::size_t alignment, std::size_t bytes);
using ResizeHook = void* (*)(void* block, std::size_t bytes);
using FreeHook = void (*)(void* block);
extern AllocHook alloc_hook;
extern ResizeHook resize_hook;
extern FreeHook free_hook;
// Whether alloc_hook's blocks come zeroed, as the default's do; a hook that
// gives other blocks sets it to false, and the reader then writes every
// pixel of the image.
extern bool alloc_zeroes;

}  // namespace bitmap_seams
