/*
 * Evaluates the current position and prints the static_eval then held in cur().
 */
#include "board/position.hpp"
#include "eval/evaluate.hpp"
#include "frontend/diagnostics.hpp"
#include "platform/output.hpp"

void eval_command() {
  evaluate();
  platform::say("info string static eval %d\n", cur().static_eval);
}
