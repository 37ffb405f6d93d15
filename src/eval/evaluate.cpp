/*
 * Turns the current position into a static score, filling the record's attack sets, blockers,
 * passers and threats on the way. The entry function first tries the record itself, then the
 * evaluation cache, and otherwise runs the build picked at start-up. That build keeps one packed
 * middlegame and endgame sum in a Context: both sides' pawn and king sets come first, then the
 * pieces, the hashed pawn structure, king attack, passed pawns and hanging units. The order
 * matters, since later terms read attack sets and attacker counts that earlier ones complete. The
 * sum is finally blended by game phase with the material entry, damped, and turned to the side to
 * move.
 */
#include "eval/evaluate.hpp"

#include <type_traits>

#include "board/checks.hpp"
#include "board/position.hpp"
#include "board/stats.hpp"
#include "board/tables.hpp"
#include "eval/endgame.hpp"
#include "eval/eval_cache.hpp"
#include "eval/material.hpp"
#include "eval/pawns.hpp"
#include "eval/pieces.hpp"

i32 last_positional_sum = 0;
EvalCacheEntry eval_cache[1 << EVAL_CACHE_BITS];

namespace {

using namespace eval_detail;

// The fifty-move damping of the value starts beyond this many reversible plies.
constexpr int DAMPING_START = 50;

void (*evaluate_selected)() = evaluate_portable;

// Starts the side's attack set with king and pawn attacks; the piece loops then OR their own into
// it. Both colours must pass through here before pawn_contacts, which reads the opponent's sets.
template <Color Us>
[[gnu::always_inline]] inline void set_up_side(Context& c, PlyState& st) {
  const Board& b = pos.board;
  c.pawns[Us] = b.bb[own<Us>(PAWN)];
  c.units[Us] = b.bb[Us];
  c.king[Us] = king_square<Us>();
  c.king_zone[Us] = board_tables.king_attacks[c.king[Us]];
  c.pawn_att[Us] = pawn_attack_set<Us>(c.pawns[Us]);
  st.pawn_attacks[Us] = c.pawn_att[Us];
  st.attacks[Us] = c.king_zone[Us] | c.pawn_att[Us];
}

template <class Count, Color Us>
[[gnu::always_inline]] inline void pawn_contacts(Context& c) {
  constexpr Color Them = opposite<Us>;
  // Pawns count as one attacker but bring no weight, so alone they yield nothing. They do raise
  // the scale for pieces: a queen alone gives 40 * 1 / 8 = 5, with a pawn contact 40 * 4 / 8 = 20.
  c.attackers[Us] = (c.pawn_att[Us] & c.king_zone[Them]) ? 1 : 0;
  c.attack_weight[Us] = 0;
  c.targets[Us] = ~c.pawn_att[Them] & ~c.units[Us];
  // Pawns that cannot advance.
  add<Us>(c, Count::count(shift_up<Us>(c.pawns[Us]) & c.occ) * S(-5, -12));
  if (c.king_zone[Us] & c.pawns[Them] & ~c.pawn_att[Them]) add<Us>(c, S(0, 5));
}

template <class Count>
[[gnu::always_inline]] inline void evaluate_impl() {
  PlyState& st = cur();
  const Board& b = pos.board;

  Context c;
  c.sum = st.pst_sum;
  c.occ = b.bb[0] | b.bb[1];
  set_up_side<White>(c, st);
  set_up_side<Black>(c, st);
  st.passers = 0;
  st.blockers[White] = st.blockers[Black] = 0;
  st.threats = ((b.bb[White] & ~c.pawns[White]) & c.pawn_att[Black]) |
               ((b.bb[Black] & ~c.pawns[Black]) & c.pawn_att[White]);
  pawn_contacts<Count, White>(c);
  pawn_contacts<Count, Black>(c);

  queens<Count, White>(c, st);
  rooks<Count, White>(c, st);
  // Done after the queens and rooks so that they count just squares free of enemy pawn attacks,
  // while knights and bishops may also target pieces guarded by a pawn.
  c.targets[White] |= b.bb[Black] & ~c.pawns[Black];
  knights<Count, White>(c, st);
  queens<Count, Black>(c, st);
  rooks<Count, Black>(c, st);
  c.targets[Black] |= b.bb[White] & ~c.pawns[White];
  knights<Count, Black>(c, st);

  PawnEntry& pawn_structure = pawn_hash[st.pawn_key & PAWN_HASH_MASK];
  pawn_entry = &pawn_structure;
  if (pawn_structure.key != st.pawn_key) {
    if constexpr (std::is_same_v<Count, BitManipulationCount>)
      compute_pawn_entry_bmi(pawn_structure);
    else if constexpr (std::is_same_v<Count, HardwareCount>)
      compute_pawn_entry_popcnt(pawn_structure);
    else
      compute_pawn_entry_portable(pawn_structure);
  }
  c.sum += pawn_structure.score;

  bishops<Count, White>(c, st, pawn_structure);
  bishops<Count, Black>(c, st, pawn_structure);
  // Needs the attacker counts that the bishops have just completed. The plain integer lands in the
  // middlegame half of the packed sum.
  c.sum +=
      king_attack<Count, White>(c, pawn_structure) - king_attack<Count, Black>(c, pawn_structure);
  // Reads the attack sets of both sides, so it has to follow the piece loops of both colours.
  passed_pawns<Count, White>(c, st, pawn_structure);
  safety_and_small_terms<Count, White>(c, st);
  passed_pawns<Count, Black>(c, st, pawn_structure);
  safety_and_small_terms<Count, Black>(c, st);
  last_positional_sum = c.sum;

  int value;
  if (st.material_index & MATERIAL_OVERFLOW) {
    value = out_of_range_value(b, c.sum);
  } else {
    const MaterialEntry m = material_table[st.material_index];
    const int phase = material_phase(m);
    // With phase 24, a middlegame 40 and an endgame 80 blend to (80 * 8 + 40 * 24) / 32 = 50, and
    // a material score of 100 makes it 150.
    int blended =
        i16((eg_of(c.sum) * (32 - phase) + mg_of(c.sum) * phase) / 32 + material_score(m));
    // The damping reaches 0 at 114 plies and stays there, never turning the sign.
    if (st.reversible_plies > DAMPING_START)
      blended = st.reversible_plies < 114 ? blended * (114 - st.reversible_plies) / 64 : 0;
    int scale;
    if (blended > 0) {
      // The weight is at most 6 * 6 = 36, so the deduction cannot turn the sign: 150 with weight
      // 36 loses 100 * 36 / 64 = 56 and becomes 94.
      blended -= pawn_structure.white_draw_weight * (blended < 100 ? blended : 100) / 64;
      scale = white_scale(m);
    } else {
      blended += pawn_structure.black_draw_weight * (-blended < 100 ? -blended : 100) / 64;
      scale = black_scale(m);
    }
    apply_endgame_rules(blended, scale, m, st);
    // A scale of 15 keeps the whole value and 0 makes it a draw; 94 at scale 10 becomes 62.
    value = blended * scale / 15;
  }
  st.static_eval = i16(st.turn == White ? value : -value);
  mark_sets_current(st);
}

// What a quiet move (castling included) gained positionally for the side that made it.
void update_gain(const PlyState& st) {
  // The first record has no predecessor to compare with, hence the test against pos.ply.
  if (!st.captured && st.move && !st.move.is_special() && pos.cur != pos.ply) {
    // The two scores are seen from opposite sides, so their negated sum is the mover's gain: 30
    // before and -50 for the opponent now give 20.
    const int g = -(pos.cur[-1].static_eval + st.static_eval);
    i16& gain = stats.gain[st.moved_piece][st.move.from_to()];
    // The entry jumps up to a larger gain at once but sinks by just one for a smaller one, so it
    // acts as a slowly fading maximum.
    if (gain <= g)
      gain = i16(g);
    else
      gain--;
  }
}

}  // namespace

__attribute__((target("popcnt,bmi,bmi2"))) void evaluate_bmi() {
  evaluate_impl<BitManipulationCount>();
}
__attribute__((target("popcnt"))) void evaluate_popcnt() { evaluate_impl<HardwareCount>(); }
void evaluate_portable() { evaluate_impl<PortableCount>(); }

void evaluate() {
  PlyState& st = cur();
  // The sets written with this key are still in the record: only the evaluation writes them.
  if (st.eval_key == st.key) return mark_sets_current(st);
  st.eval_key = st.key;
  // Beyond the damping's start the value depends on more than the position.
  const bool cacheable = st.reversible_plies <= DAMPING_START;
  // A record past the damping's start neither reads this slot nor overwrites it.
  EvalCacheEntry& cached = eval_cache_slot(st.key);
  if (cacheable && cached.key == st.key) {
    st.attacks[White] = cached.attacks[White];
    st.attacks[Black] = cached.attacks[Black];
    // The cache entry holds no pawn attacks; they are rebuilt from the pawns.
    st.pawn_attacks[White] = pawn_attack_set<White>(pos.board.bb[W_PAWN]);
    st.pawn_attacks[Black] = pawn_attack_set<Black>(pos.board.bb[B_PAWN]);
    st.blockers[White] = cached.blockers[White];
    st.blockers[Black] = cached.blockers[Black];
    st.passers = cached.passers;
    st.threats = cached.threats;
    st.static_eval = cached.static_eval;
    last_positional_sum = cached.positional_sum;
    pawn_entry = &pawn_hash[st.pawn_key & PAWN_HASH_MASK];
    mark_sets_current(st);
  } else {
    evaluate_selected();
    if (cacheable)
      cached = EvalCacheEntry{st.key,
                              {st.attacks[White], st.attacks[Black]},
                              {st.blockers[White], st.blockers[Black]},
                              st.passers,
                              st.threats,
                              last_positional_sum,
                              st.static_eval,
                              0};
  }
  // Runs after a cache hit as well as a full evaluation, as both have set static_eval by now. The
  // early return above skips it, so a repeated call does not count the same move twice.
  update_gain(st);
}

void init_evaluation(bool has_popcnt, bool has_bmi) {
  // The BMI build is compiled with the population count instruction too, so has_bmi alone cannot
  // select it.
  evaluate_selected = has_popcnt ? (has_bmi ? evaluate_bmi : evaluate_popcnt) : evaluate_portable;
  popcnt_instruction = has_popcnt;
  pos.pawn_table = pawn_hash;
  pos.pawn_mask = PAWN_HASH_MASK;
  pos.pawn_entry_size = sizeof(PawnEntry);
  pos.eval_table = eval_cache;
  pos.eval_mask = EVAL_CACHE_MASK;
  pos.eval_entry_size = sizeof(EvalCacheEntry);
}
