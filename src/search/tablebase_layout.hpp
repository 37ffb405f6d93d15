// The layout check of a Syzygy file before Fathom sees it: the header, the piece orders and
// the compression tables at its start are read as Fathom reads them, every count and offset
// bounded, and the data they describe must end where the file does. Fathom trusts all of it,
// so one damaged byte there would crash, hang or quietly mislead it.
#pragma once

#include <cstddef>

#include "board/types.hpp"

enum class TableLayout { sound, damaged, need_more };

// Checks the layout of the table `name` ("KQvK"; a DTZ file when `dtz`) from the first
// `available` bytes of its file, which holds `size`. need_more sets `*needed` to the length of
// the start that has to be read for an answer (always more than `available`).
TableLayout check_table_layout(const char* name, bool dtz, const unsigned char* data,
                               size_t available, u64 size, u64* needed);
