#include "parallel/split.hpp"

#include <cstdint>
#include <cstring>

#include "board/castling.hpp"
#include "board/position.hpp"
#include "parallel/hash.hpp"
#include "platform/clock.hpp"
#include "platform/process.hpp"
#include "platform/process_services.hpp"

jmp_buf search_abort;
SplitMoveSearch split_move_search;

namespace {

// Process-private side of the own split points: where the key history stood when each was
// opened, so that the owner can put its position back at that ply; and, in a helper, whether the
// move it searches may open split points of its own.
struct SplitLocal {
  int history_index[SPLIT_POINTS];
  int helper_splits;
};
SplitLocal split_local;

inline ProcessBlock& own_block() { return process_block(proc.process_index); }
inline SplitPoint& own_split(int ply) { return own_block().split[ply]; }

// Split points at plies 64 and above work for the owner but are never offered: the helpers
// look only at the first word of open_splits.
constexpr int OFFERED_SPLITS = 64;

// The picker's pointers point into the record's own move list; in the snapshot they are kept
// as offsets so that a record restored at another address (a helper's ply 0) points into its
// own list.
u32* to_offset(u32* p, const PlyState& r) {
  if (p < r.moves || p > r.moves + (sizeof r.moves / sizeof r.moves[0])) return nullptr;
  return reinterpret_cast<u32*>(uintptr_t(p - r.moves) + 1);
}
u32* from_offset(u32* p, PlyState& r) {
  if (!p) return nullptr;
  return r.moves + (reinterpret_cast<uintptr_t>(p) - 1);
}

// Restores the snapshot as record `ply` with the key history ending at `history_index`.
void restore_into(const Snapshot& s, int ply, int history_index) {
  PlyState& r = pos.ply[ply];
  memcpy(&r, &s.ply_state, sizeof r);
  if (memcmp(&castling.files, &r.castling_files, sizeof castling.files))
    set_castling_files(r.castling_files);
  r.losing_captures_end = from_offset(s.ply_state.losing_captures_end, r);
  r.list_cursor = from_offset(s.ply_state.list_cursor, r);
  pos.cur = &r;
  pos.board = s.board;
  int first = history_index - s.key_count;
  memcpy(pos.key_history + first, s.keys, sizeof(u64) * size_t(s.key_count + 1));
  pos.history_index = history_index;
  // The owner's date: a helper that kept a later one of its own (from before a "ucinewgame" or a
  // wrap of the date) would store entries that outrank the owner's for the rest of the session.
  hash.date = u16(s.date);
  for (int j = 0; j < SNAPSHOT_KILLER_PLIES && ply + 1 + j < MAX_PLY - 1; j++) {
    pos.ply[ply + 1 + j].killer[0] = Move(u16(s.killers[j].first));
    pos.ply[ply + 1 + j].killer[1] = Move(u16(s.killers[j].second));
  }
}

// The body of close_split with the lock held.
void close_locked(int ply) {
  ProcessBlock& me = own_block();
  SplitPoint& sp = me.split[ply];
  if (sp.active && !sp.finished) {
    for (int i = 0; i < sp.count; i++) {
      const SplitMove& r = sp.moves[i];
      if ((r.state & MOVE_TAKEN) && !(r.state & MOVE_DONE) && r.owner != proc.process_index)
        send_message(r.owner, MSG_STOP);
    }
  }
  // What helpers found decides the split node as it does the owner's own moves.
  if (sp.fifty_decided) note_fifty_decided(pos.ply + ply);
  exchange_word(sp.active, 0);
  __atomic_fetch_and(&me.open_splits[ply >> 6], ~(u64(1) << (ply & 63)), __ATOMIC_ACQ_REL);
  sp.finished = 1;
}

void wake_other_processes() {
  for (int i = 0; i < proc.process_count; i++)
    if (i != proc.process_index) send_message(i, MSG_WAKE_UP);
}

bool quit_pending() { return (load_word(own_block().flags) & MSG_QUIT) != 0; }

// A record a helper finished at or above beta: the split point is settled.
bool settled_by_helper(const SplitPoint& sp) {
  for (int i = 0; i < sp.count; i++) {
    const SplitMove& r = sp.moves[i];
    if ((r.state & MOVE_DONE) && r.owner != proc.process_index && r.score >= sp.beta) return true;
  }
  return false;
}

// The owner, told of a helper's cutoff: the split point nearest the root that a helper has
// settled is closed and the owner resumes at that node. The owner is always below its open
// split points (it searches one of their moves), so their frames are still on its stack.
void resume_settled_split() {
  const int current = ply_index();
  for (int ply = 1; ply <= current && ply < SPLIT_POINTS; ply++) {
    SplitPoint& sp = own_split(ply);
    if (!load_word(sp.active) || load_word(sp.finished)) continue;
    acquire_lock(sp.lock);
    const bool settled = sp.active && !sp.finished && sp.best_move && settled_by_helper(sp);
    release_lock(sp.lock);
    if (settled) longjmp(split_resume(ply), 1);
  }
}

}  // namespace

bool splits_enabled() {
  return proc.process_count >= 2 && (proc.process_index == 0 || split_local.helper_splits);
}

void set_split_in_helpers(bool on) {
  __atomic_store_n(&shared_state.block->split_in_helpers, i32(on), __ATOMIC_RELEASE);
}

namespace {

bool helpers_split() { return load_word(shared_state.block->split_in_helpers) != 0; }

}  // namespace

void save_snapshot(int ply) {
  Snapshot& s = own_split(ply).snapshot;
  const PlyState& r = cur();
  memcpy(&s.ply_state, &r, sizeof r);
  s.ply_state.castling_files = castling.files;
  s.ply_state.losing_captures_end = to_offset(r.losing_captures_end, r);
  s.ply_state.list_cursor = to_offset(r.list_cursor, r);
  s.board = pos.board;
  int n = r.reversible_plies < SNAPSHOT_KEYS - 1 ? r.reversible_plies : SNAPSHOT_KEYS - 1;
  if (n > pos.history_index) n = pos.history_index;
  memcpy(s.keys, pos.key_history + pos.history_index - n, sizeof(u64) * size_t(n + 1));
  s.key_count = n;
  for (int j = 0; j < SNAPSHOT_KILLER_PLIES; j++) {
    int p = ply + 1 + j;
    bool inside = p < MAX_PLY - 1;
    s.killers[j].first = inside ? pos.ply[p].killer[0].code() : 0;
    s.killers[j].second = inside ? pos.ply[p].killer[1].code() : 0;
  }
  s.date = hash.date;
  split_local.history_index[ply] = pos.history_index;
}

void restore_snapshot(int ply) {
  restore_into(own_split(ply).snapshot, ply, split_local.history_index[ply]);
}

void open_split(int ply, int pv_node, int alpha, int beta, int depth, int hash_move_extension) {
  SplitPoint& sp = own_split(ply);
  sp.active = 0;
  sp.finished = 0;
  sp.best_move = 0;
  sp.position = 0;
  sp.count = 0;
  sp.helpers = 0;
  sp.fifty_decided = 0;
  save_snapshot(ply);
  sp.pv_node = pv_node;
  sp.alpha = alpha;
  sp.beta = beta;
  sp.depth = depth;
  sp.hash_move_extension = hash_move_extension;
}

void split_raise_alpha(int ply, int alpha) {
  SplitPoint& sp = own_split(ply);
  if (alpha > sp.alpha) sp.alpha = alpha;
}

void defer_move(int ply, Move move, int depth, int full_depth, PickerStage stage, int extension) {
  SplitPoint& sp = own_split(ply);
  SplitMove& r = sp.moves[sp.count];
  r.score = 0;
  r.move = move.code();
  r.depth = u8(depth);
  r.full_depth = u8(full_depth);
  r.stage = u8(stage);
  r.extension = u8(extension);
  r.owner = 0;
  r.state = 0;
  sp.count++;
}

void publish_split(int ply) {
  ProcessBlock& me = own_block();
  SplitPoint& sp = me.split[ply];
  acquire_lock(sp.lock);
  exchange_word(sp.active, 1);
  __atomic_fetch_or(&me.open_splits[ply >> 6], u64(1) << (ply & 63), __ATOMIC_ACQ_REL);
  sp.moves[sp.count].move = 0;
}

int split_next(SplitWalk& w, Move* move, int* depth, int* full_depth, int* extension, int* alpha) {
  SplitPoint& sp = own_split(w.ply);
  // A node whose alpha a helper's move behind the walk raised to beta (only a result at or above
  // beta does) is settled: a PV node's next window would be empty, and a zero-window node fails
  // high with that move.
  if (sp.alpha >= sp.beta) {
    for (int i = 0; i < sp.count; i++) {
      const SplitMove& r = sp.moves[i];
      if ((r.state & MOVE_DONE) && r.score >= sp.beta) {
        *move = Move(r.move);
        *alpha = r.score;
        close_locked(w.ply);
        release_lock(sp.lock);
        return SPLIT_CUTOFF;
      }
    }
  }
  for (; w.pass < 2; w.pass++, w.index = 0) {
    for (; w.index < sp.count; w.index++) {
      SplitMove& r = sp.moves[w.index];
      if (w.pass == 0) sp.position = w.index;
      if (r.state & MOVE_DONE) {
        if (r.score >= sp.beta) {
          *move = Move(r.move);
          *alpha = r.score;
          close_locked(w.ply);
          release_lock(sp.lock);
          return SPLIT_CUTOFF;
        }
        continue;
      }
      if (w.pass == 0) {
        if (r.state & MOVE_TAKEN) continue;
        r.state |= MOVE_TAKEN;
        r.owner = u8(proc.process_index);
      } else if (r.owner != proc.process_index) {
        // A helper still works on it: take it back. The record is the owner's from now on, so
        // that closing the split point while the owner searches it does not stop the helper
        // again in whatever move it has taken since.
        send_message(r.owner, MSG_STOP);
        r.owner = u8(proc.process_index);
      }
      *move = Move(r.move);
      *depth = r.depth;
      *full_depth = r.full_depth;
      *extension = r.extension;
      *alpha = sp.alpha;
      w.alpha_read = sp.alpha;
      w.best_move = Move(u16(sp.best_move));
      release_lock(sp.lock);
      wake_other_processes();
      return SPLIT_SEARCH;
    }
  }
  // A helper may have raised alpha after the last hand-out.
  *alpha = sp.alpha;
  w.alpha_read = sp.alpha;
  w.best_move = Move(u16(sp.best_move));
  close_locked(w.ply);
  release_lock(sp.lock);
  return SPLIT_DONE;
}

jmp_buf& split_resume(int ply) { return *reinterpret_cast<jmp_buf*>(own_split(ply).resume); }

Move resume_at_split(int ply) {
  SplitPoint& sp = own_split(ply);
  restore_snapshot(ply);
  acquire_lock(sp.lock);
  Move move = Move::none();
  for (int i = 0; i < sp.count && !move; i++) {
    const SplitMove& r = sp.moves[i];
    if ((r.state & MOVE_DONE) && r.score >= sp.beta) move = Move(r.move);
  }
  release_lock(sp.lock);
  cancel_splits(ply);
  return move;
}

int split_result(SplitWalk& w, int score) {
  SplitPoint& sp = own_split(w.ply);
  acquire_lock(sp.lock);
  SplitMove& r = sp.moves[w.index];
  r.score = score;
  r.state |= MOVE_DONE;
  w.index++;
  if (sp.pv_node && score > w.alpha_read && score > sp.alpha) {
    sp.alpha = score;
    sp.best_move = r.move;
  }
  if (score >= sp.beta) {
    close_locked(w.ply);
    release_lock(sp.lock);
    return 1;
  }
  return 0;
}

void close_split(int ply, int locked) {
  SplitPoint& sp = own_split(ply);
  if (!locked) acquire_lock(sp.lock);
  close_locked(ply);
  if (!locked) release_lock(sp.lock);
}

void cancel_splits(int from_ply) {
  for (int j = from_ply; j < SPLIT_POINTS; j++) close_split(j, 0);
}

int split_merit(int position, int k, int depth, int hash_move_extension, int helpers) {
  int level = 8 + 2 * (depth >= 20) + (helpers == 0);
  return ((position - k) * 16384) / k + 1024 * (depth + 2 * hash_move_extension + 128 * level);
}

int choose_split(int* owner, int* record) {
  // With Split in helpers off only the first process has split points to offer.
  const int owners = helpers_split() ? proc.process_count : 1;
  int best = 0, chosen = 0;
  // A helper looks here only outside a search, when it has closed all of its own.
  for (int o = 0; o < owners; o++) {
    ProcessBlock& block = process_block(o);
    u64 open = __atomic_load_n(&block.open_splits[0], __ATOMIC_ACQUIRE);
    for (int j = 1; j < OFFERED_SPLITS; j++) {
      if (!(open & (u64(1) << j))) continue;
      const SplitPoint& sp = block.split[j];
      if (!load_word(sp.active) || load_word(sp.finished) || load_word(sp.lock)) continue;
      if (load_word(sp.alpha) >= load_word(sp.beta)) continue;  // settled by a helper
      int count = load_word(sp.count);
      int k = load_word(sp.position) + 1;
      while (k < count && (__atomic_load_n(&sp.moves[k].state, __ATOMIC_ACQUIRE) & MOVE_TAKEN))
        k++;
      if (k >= count - 1) continue;  // a single free record is left to the owner
      int merit = split_merit(sp.position, k, sp.depth, sp.hash_move_extension, sp.helpers != 0);
      if (merit > best) {
        best = merit;
        chosen = j;
        *owner = o;
        *record = k;
      }
    }
  }
  return chosen;
}

void helper_step(int in_search) {
  ProcessBlock& me = own_block();
  if (take_message(me.flags, MSG_STOP) && in_search) longjmp(search_abort, 1);
  // Any process that owns split points: the first one, or a helper when helpers split.
  if (take_message(me.flags, MSG_CUTOFF) && in_search) resume_settled_split();
  if (quit_pending()) platform::end_process(0);
  if (proc.process_index == 0 || in_search) return;

  if (!is_active(0)) {
    platform::sleep_ms(1);
    return;
  }
  // Helper k works only while helpers 1 .. k-1 are all busy.
  int index = proc.process_index;
  while (is_active(0) && !is_active(index - 1) && !quit_pending()) platform::cpu_pause();
  for (int i = 0; i < index; i++)
    if (!is_active(i)) return;

  int o = 0, k = 0;
  int j = choose_split(&o, &k);
  if (!j) {
    while (is_active(0) && !take_message(me.flags, MSG_WAKE_UP) && !quit_pending())
      platform::cpu_pause();
    return;
  }

  SplitPoint& sp = process_block(o).split[j];
  // A split point whose alpha reached beta is settled: a helper's move failed high there.
  auto usable = [&] {
    return load_word(sp.active) && !load_word(sp.finished) &&
           load_word(sp.alpha) < load_word(sp.beta) &&
           !(__atomic_load_n(&sp.moves[k].state, __ATOMIC_ACQUIRE) & MOVE_TAKEN) &&
           k < load_word(sp.count) && is_active(0);
  };
  if (!usable() || load_word(sp.lock)) return;
  acquire_lock(sp.lock);
  if (!usable()) {
    release_lock(sp.lock);
    return;
  }
  if (take_message(me.flags, MSG_STOP)) {
    release_lock(sp.lock);
    return;
  }
  SplitMove& r = sp.moves[k];
  r.state |= MOVE_TAKEN;
  r.owner = u8(index);
  const Move move(r.move);
  int depth = r.depth, full_depth = r.full_depth, extension = r.extension;
  int alpha = sp.alpha, beta = sp.beta, pv_node = sp.pv_node;
  restore_into(sp.snapshot, 0, sp.snapshot.key_count);
  sp.helpers |= u64(1) << index;
  set_active(index, 1);
  // Read with the record taken: a rule changed meanwhile holds from the next move on.
  split_local.helper_splits = helpers_split();
  release_lock(sp.lock);

  if (setjmp(search_abort)) {
    // Closing the own split points stops the helpers below this one, and theirs in turn.
    cancel_splits(0);
    split_local.helper_splits = 0;
    set_active(index, 0);
    return;
  }
  // The split node is this process's record 0: its window and result count mates and tablebase
  // results from there, the owner's from its root.
  clear_fifty_decided();
  int v = split_move_search(cur().turn, move, depth, full_depth, extension,
                            to_node_score(alpha, j), to_node_score(beta, j), pv_node);
  v = to_root_score(v, j);
  split_local.helper_splits = 0;

  acquire_lock(sp.lock);
  set_active(index, 0);
  if (take_message(me.flags, MSG_STOP) || (r.state & MOVE_DONE)) {
    release_lock(sp.lock);
    return;
  }
  r.score = v;
  r.state |= MOVE_DONE;
  if (fifty_decided()) sp.fifty_decided = 1;
  if (v > sp.alpha) {
    sp.alpha = v;
    sp.best_move = move.code();
  }
  release_lock(sp.lock);
  // The owner need not finish the move it is searching: tell it the node is settled.
  if (v >= beta) send_message(o, MSG_CUTOFF);
}
