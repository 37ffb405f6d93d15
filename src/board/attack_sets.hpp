// The attack and blocker sets of the current record without the rest of the evaluation, for
// the front end's move checks (position command, perft) where no score is wanted.
#pragma once

// Writes attacks[2] and blockers[2] of the current record from the board and slider_attacks.
void compute_attack_sets();
