#!/bin/sh
# Plays the games bench/wdl_fit.py fits the win/draw/loss odds to: Velk against itself (twice),
# Ethereal and Stockfish limited to 2500, four matches side by side, one game at a time each, at
# 1+0.01, on the processors CPUS, with the moves in UCI notation so that the fit can replay the
# material. Each match writes OUT/<name>.pgn and OUT/<name>.log.
#
#   bench/wdl_games.sh [ENGINE] [OUT] [ROUNDS] [CPUS]
#   defaults:   build/velk  wdl-games  1000  8-11   (a round is a game with each colour)
set -e
ENGINE=$(realpath "${1:-build/velk}")
OUT=${2:-wdl-games}
ROUNDS=${3:-1000}
CPUS=${4:-8-11}
FASTCHESS=${FASTCHESS:-../shared/tools/fastchess}
OPENINGS=$(realpath "$(dirname "$0")/openings.epd")
FASTCHESS=$(realpath "$FASTCHESS")
mkdir -p "$OUT"
cd "$OUT"
run() {  # name seed opponent-engine-arguments...
  name=$1; seed=$2; shift 2
  taskset -c "$CPUS" "$FASTCHESS" -engine cmd="$ENGINE" name=velk "$@" \
    -each tc=1+0.01 option.Threads=1 option.Hash=16 \
    -rounds "$ROUNDS" -games 2 -repeat -concurrency 1 -srand "$seed" \
    -openings file="$OPENINGS" format=epd order=random \
    -pgnout file="$name.pgn" notation=uci >"$name.log" 2>&1
}
run self 1 -engine cmd="$ENGINE" name=velk2 &
run self2 2 -engine cmd="$ENGINE" name=velk3 &
run ethereal 3 -engine cmd=/usr/games/ethereal-chess name=ethereal &
run stockfish 4 -engine cmd=/usr/games/stockfish name=stockfish option.UCI_LimitStrength=true \
  option.UCI_Elo=2500 &
wait
