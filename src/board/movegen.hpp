// Move generators. Each writes scored move words (score in bits 16-31, move code in bits 0-15)
// from `list` on, appends a 0 word and returns the pointer to that 0 word. None tests legality:
// pinned pieces may leave their line (the legality filter drops those moves). All read the
// attack and blocker sets of the current record, so the evaluation must have run on the current
// position first.
#pragma once

#include "board/types.hpp"

// Captures of the pieces on capture_mask, en-passant captures, queen promotions and the knight
// promotions that check. Rook and bishop promotions are never generated.
template <Color Us>
u32* generate_captures(u32* list);
// Every non-capturing, non-promoting move including castling, scored by the history table.
template <Color Us>
u32* generate_quiet(u32* list);
// The quiet moves whose gain_table entry reaches gain_margin, scored gain + 0x4000.
template <Color Us>
u32* generate_positional_quiet(u32* list);
// Non-promoting moves that give check and capture nothing on capture_mask.
template <Color Us>
u32* generate_checks(u32* list);
// Answers to a check; capture_mask all ones asks for every evasion, a narrower mask keeps only
// the captures inside it (plus queen promotions).
template <Color Us>
u32* generate_evasions(u32* list);

constexpr Bitboard ALL_SQUARES = ~Bitboard(0);
