// Checks of the invariants a reader would otherwise take on trust. Debug builds make them with
// assert; release builds define NDEBUG and compile them out, together with the markers below.
#pragma once

#include <cassert>

#include "board/types.hpp"

#ifdef NDEBUG
constexpr bool DEBUG_CHECKS = false;
#else
constexpr bool DEBUG_CHECKS = true;
#endif

// Whether the record's attack and blocker sets (attacks, pawn_attacks, blockers, passers,
// threats) belong to the position in it: the evaluation or compute_attack_sets wrote them since
// the record last took a position. Kept in debug builds only; the generators, the picker's tests
// and make-move read those sets, so they assert it.
inline void mark_sets_current(PlyState& st, bool current = true) {
  if constexpr (DEBUG_CHECKS) st.sets_current = current;
}
inline bool sets_current(const PlyState& st) { return st.sets_current != 0; }
