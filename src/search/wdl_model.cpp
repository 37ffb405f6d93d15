#include "search/wdl_model.hpp"

#include <algorithm>
#include <cmath>

#include "board/position.hpp"
#include "board/score.hpp"
#include "board/tables.hpp"

namespace {

// win = 1 / (1 + exp((a - score) / b)), loss the same for -score, draw the rest; a (the score
// at which a win is as likely as not) and b (how fast the odds turn with the score) are cubics
// in x = material / WDL_MATERIAL_SCALE. Fitted by maximum likelihood on 2,769 games at 1+0.01 of
// Velk against itself, Ethereal 12 and a limited Stockfish (bench/wdl_games.sh, then
// bench/wdl_fit.py, which prints these lines).
constexpr double WDL_MATERIAL_SCALE = 58.0;
constexpr double WDL_A[4] = {159.936, 33.696, -508.170, 388.375};
constexpr double WDL_B[4] = {82.967, -65.385, -68.411, 146.591};
// The material range of the games; a position beyond it is taken at its edge, where the cubics
// were fitted, rather than where they bend away.
constexpr int WDL_MIN_MATERIAL = 1, WDL_MAX_MATERIAL = 78;
// Floors that keep the odds a distribution (a > 0: win and loss leave room for the draw).
constexpr double WDL_MIN_A = 1.0, WDL_MIN_B = 1.0;

constexpr int PER_MILLE = 1000;

double cubic(const double (&c)[4], double x) { return ((c[3] * x + c[2]) * x + c[1]) * x + c[0]; }

int per_mille(double a, double b, int score) {
  return int(std::lround(PER_MILLE / (1.0 + std::exp((a - score) / b))));
}

}  // namespace

WdlOdds wdl_odds(int score, int material) {
  if (score > TABLEBASE_BAND) return {PER_MILLE, 0, 0};
  if (score < -TABLEBASE_BAND) return {0, 0, PER_MILLE};
  const double x = std::clamp(material, WDL_MIN_MATERIAL, WDL_MAX_MATERIAL) / WDL_MATERIAL_SCALE;
  const double a = std::max(cubic(WDL_A, x), WDL_MIN_A);
  const double b = std::max(cubic(WDL_B, x), WDL_MIN_B);
  WdlOdds odds{per_mille(a, b, score), 0, per_mille(a, b, -score)};
  odds.draw = PER_MILLE - odds.win - odds.loss;
  if (odds.draw < 0) {
    // Both rounded up beside a draw of almost nothing: the smaller gives the excess back.
    (odds.win > odds.loss ? odds.loss : odds.win) += odds.draw;
    odds.draw = 0;
  }
  return odds;
}

int board_material() {
  const Bitboard* bb = pos.board.bb;
  auto both = [bb](Piece white_code) {
    return popcount(bb[white_code + White] | bb[white_code + Black]);
  };
  return both(PAWN) + 3 * (both(KNIGHT) + both(LBISHOP) + both(DBISHOP)) + 5 * both(ROOK) +
         9 * both(QUEEN);
}
