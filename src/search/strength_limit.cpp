#include "search/strength_limit.hpp"

#include <cmath>

#include "board/score.hpp"
#include "search/control.hpp"
#include "search/search.hpp"

namespace {

// The node budget: STRENGTH_NODES_AT_MIN at the lowest rating, doubled every
// STRENGTH_ELO_PER_DOUBLING points. Fitted by matches against engines of known rating.
constexpr double STRENGTH_NODES_AT_MIN = 400.0;
constexpr double STRENGTH_ELO_PER_DOUBLING = 125.0;

// The spread of the choice falls linearly from the lowest rating to the highest, as does the
// most a chosen move may lose; at the highest rating the choice is all but the search's own.
constexpr int TEMPERATURE_AT_MIN = 40;
constexpr int TEMPERATURE_AT_MAX = 4;
constexpr int MAX_LOSS_AT_MIN = 400;
constexpr int MAX_LOSS_AT_MAX = 30;

struct StrengthChoice {
  u64 random_state = 0x9E3779B97F4A7C15ull;
};
StrengthChoice choice;

int clamp_elo(int elo) {
  return elo < STRENGTH_MIN_ELO ? STRENGTH_MIN_ELO : elo > STRENGTH_MAX_ELO ? STRENGTH_MAX_ELO : elo;
}

// From `at_min` at the lowest rating to `at_max` at the highest.
int between(int elo, int at_min, int at_max) {
  const int span = STRENGTH_MAX_ELO - STRENGTH_MIN_ELO;
  return at_min + (at_max - at_min) * (clamp_elo(elo) - STRENGTH_MIN_ELO) / span;
}

// xorshift64*: a few instructions, no state beyond one word.
u64 next_random(u64& s) {
  if (!s) s = 0x9E3779B97F4A7C15ull;
  s ^= s >> 12;
  s ^= s << 25;
  s ^= s >> 27;
  return s * 0x2545F4914F6CDD1Dull;
}

}  // namespace

i64 strength_node_budget(int elo) {
  const double doublings = (clamp_elo(elo) - STRENGTH_MIN_ELO) / STRENGTH_ELO_PER_DOUBLING;
  return i64(STRENGTH_NODES_AT_MIN * std::exp2(doublings));
}

int strength_temperature(int elo) { return between(elo, TEMPERATURE_AT_MIN, TEMPERATURE_AT_MAX); }

int strength_max_loss(int elo) { return between(elo, MAX_LOSS_AT_MIN, MAX_LOSS_AT_MAX); }

int choose_at_strength(const int* scores, int count, int elo, u64& random_state) {
  if (count <= 1) return 0;
  const double temperature = strength_temperature(elo);
  const int floor = scores[0] - strength_max_loss(elo);
  double weights[STRENGTH_CANDIDATES];
  double total = 0;
  int n = 0;
  for (; n < count && n < STRENGTH_CANDIDATES; n++) {
    // A mate or tablebase result the best move has and this one lacks is far below the floor.
    if (scores[n] < floor) break;
    weights[n] = std::exp(double(scores[n] - scores[0]) / temperature);
    total += weights[n];
  }
  // 53 random bits: a uniform draw in [0, total).
  double draw = double(next_random(random_state) >> 11) * 0x1p-53 * total;
  for (int i = 0; i < n; i++) {
    draw -= weights[i];
    if (draw < 0) return i;
  }
  return n - 1;
}

int root_lines_wanted() {
  const int lines = search_settings.multi_pv;
  return limits.strength_elo && lines < STRENGTH_CANDIDATES ? STRENGTH_CANDIDATES : lines;
}

void seed_strength_choice(u64 seed) { choice.random_state = seed; }

void play_at_strength() {
  // The moves the search scored exactly, best first; an iteration stopped early keeps the
  // previous one's score for the moves it had not reached yet.
  int scores[STRENGTH_CANDIDATES];
  int count = 0;
  for (; count < STRENGTH_CANDIDATES && root_result.multipv_list[count] &&
         root_lines.multipv[count].depth;
       count++)
    scores[count] = word_score(root_result.multipv_list[count]);
  if (count == 0) return;  // nothing scored yet: the result stays the first root move
  const int i = choose_at_strength(scores, count, limits.strength_elo, choice.random_state);
  const CollectedLine& chosen = root_lines.multipv[i];
  root_result.best_move = word_move(root_result.multipv_list[i]);
  root_result.best_score = scores[i];
  root_result.best_depth = chosen.depth;
  root_result.best_lower = 0;
  root_lines.best = chosen;
}
