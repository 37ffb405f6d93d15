// Recomputes from scratch the attack and blocker sets that the generators read, for the current
// record: attacks[c] every square a piece of colour c attacks, blockers[c] every unit (of either
// colour) standing alone between a slider of colour c and the enemy king on one of its lines.
#pragma once

#include "board/types.hpp"

struct AttackSets {
  Bitboard attacks[2];
  Bitboard blockers[2];
};

AttackSets attack_sets_from_scratch();
// Writes attack_sets_from_scratch() into the current record.
void fill_attack_sets();
