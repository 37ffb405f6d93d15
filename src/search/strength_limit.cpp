#include "search/strength_limit.hpp"

#include <cmath>

#include "search/control.hpp"
#include "search/search.hpp"

namespace {

// The node budget at a few ratings, fitted by matches against an engine of known rating; a
// rating between two of them gets the geometric mean their distances weigh. From the rating
// where the choice ends the search has a single line, and the budget grows faster: the time the
// clock gives usually ends those searches first.
struct BudgetPoint {
  int elo;
  double nodes;
};
constexpr BudgetPoint BUDGET[] = {
    {STRENGTH_MIN_ELO, 800}, {1500, 1800},    {1800, 17000},
    {2100, 170000},          {2400, 2000000}, {STRENGTH_MAX_ELO, 64000000},
};
constexpr int BUDGET_POINTS = sizeof BUDGET / sizeof BUDGET[0];
static_assert(BUDGET[0].elo == STRENGTH_MIN_ELO &&
              BUDGET[BUDGET_POINTS - 1].elo == STRENGTH_MAX_ELO);

// The spread of the choice falls linearly from TEMPERATURE_AT_MIN at the lowest rating to 0 at
// CHOICE_END_ELO, and the most a chosen move may lose from MAX_LOSS_AT_MIN to MAX_LOSS_AT_END;
// from CHOICE_END_ELO on the move is the search's own.
constexpr int CHOICE_END_ELO = 2100;
constexpr int TEMPERATURE_AT_MIN = 40;
constexpr int MAX_LOSS_AT_MIN = 400;
constexpr int MAX_LOSS_AT_END = 100;

struct StrengthChoice {
  u64 random_state = 0x9E3779B97F4A7C15ull;
};
StrengthChoice choice;

int clamp_elo(int elo) {
  return elo < STRENGTH_MIN_ELO   ? STRENGTH_MIN_ELO
         : elo > STRENGTH_MAX_ELO ? STRENGTH_MAX_ELO
                                  : elo;
}

// From `at_min` at the lowest rating to `at_end` at CHOICE_END_ELO, and `at_end` beyond.
int towards_choice_end(int elo, int at_min, int at_end) {
  const int e = clamp_elo(elo);
  if (e >= CHOICE_END_ELO) return at_end;
  return at_min + (at_end - at_min) * (e - STRENGTH_MIN_ELO) / (CHOICE_END_ELO - STRENGTH_MIN_ELO);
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
  const int e = clamp_elo(elo);
  int i = 0;
  while (i + 2 < BUDGET_POINTS && BUDGET[i + 1].elo <= e) i++;
  const BudgetPoint &a = BUDGET[i], &b = BUDGET[i + 1];
  const double t = double(e - a.elo) / (b.elo - a.elo);
  return i64(a.nodes * std::pow(b.nodes / a.nodes, t));
}

int strength_temperature(int elo) { return towards_choice_end(elo, TEMPERATURE_AT_MIN, 0); }

int strength_max_loss(int elo) { return towards_choice_end(elo, MAX_LOSS_AT_MIN, MAX_LOSS_AT_END); }

int choose_at_strength(const int* scores, int count, int elo, u64& random_state) {
  const double temperature = strength_temperature(elo);
  if (count <= 1 || temperature <= 0) return 0;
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
  const bool choosing = limits.strength_elo && strength_temperature(limits.strength_elo) > 0;
  return choosing && lines < STRENGTH_CANDIDATES ? STRENGTH_CANDIDATES : lines;
}

void seed_strength_choice(u64 seed) { choice.random_state = seed; }

void play_at_strength() {
  if (strength_temperature(limits.strength_elo) <= 0) return;  // the search's own move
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
