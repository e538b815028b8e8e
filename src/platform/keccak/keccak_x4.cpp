/*
 * Runs SHAKE jobs over the four lanes of one interleaved Keccak state and calls dependent steps as
 * jobs finish. Each Step fills free lanes, absorbs a block where input remains, permutes, and
 * writes a block from every squeezing lane. A job whose next block is not ready leaves its lane,
 * with its state parked in a slot, until SetReady has supplied enough. Finish repeats this until
 * no lane can run, then insists that every job and step has completed.
 */
#include "platform/keccak/keccak_x4.h"

#include <algorithm>
#include <cstring>

#include "base/cpu.h"
#include "errors/error.h"
#include "platform/keccak/keccak.h"
#include "platform/keccak/keccak_avx2.h"

namespace zelo::keccak {

void Shake4Run::WipeStates() {
  base::Wipe(state_, sizeof state_);
  // The transposes in Squeeze write state words of lanes that are still absorbing here, so it is
  // wiped like the state.
  base::Wipe(scratch_, sizeof scratch_);
  for (std::size_t s = 0; s < capacity_.parked; ++s) {
    // A slot given back was already wiped in FillLanes, so only those in use remain.
    if (slot_used_[s]) base::Wipe(slots_[s], sizeof slots_[s]);
  }
}

// Returns the job's index, its id from then on. Lower ids are served first, and ready is cut to
// the input's length.
std::size_t Shake4Run::Add(const ShakeJob& job, std::size_t ready) {
  if (count_ == capacity_.jobs) errors::Stop("keccak: too many jobs for one four-way run");
  // A job with no output has nothing to do.
  jobs_[count_] = Job{job, std::min(ready, job.input.size()), 0, 0, false, job.blocks == 0, kNone, kNoStep};
  return count_++;
}

Shake4Run::StepId Shake4Run::NewStep(void (*call)(const void*)) {
  if (step_count_ == capacity_.steps) errors::Stop("keccak: too many steps for one four-way run");
  StepEntry& step = steps_[step_count_];
  step.call = call;
  // This first count is a hold on the step itself: it cannot run while its awaits are being added,
  // and needs one Release beyond those of the jobs and steps it awaits.
  step.pending = 1;
  step.waiter = kNoStep;
  step.ran = false;
  return static_cast<StepId>(step_count_++);
}

void Shake4Run::AwaitJob(StepId t, std::size_t id) {
  Job& job = jobs_[id];
  // A finished job will release nobody again, so counting it would leave the step pending forever.
  if (job.done) return;
  if (job.waiter != kNoStep) errors::Stop("keccak: two steps wait for one four-way job");
  job.waiter = t;
  ++steps_[t].pending;
}

void Shake4Run::AwaitStep(StepId t, StepId after) {
  StepEntry& before = steps_[after];
  if (before.ran) return;
  if (before.waiter != kNoStep) errors::Stop("keccak: two steps wait for one step");
  before.waiter = t;
  ++steps_[t].pending;
}

// Drops one count of t and, if that was the last, runs it and goes on to its waiter in a loop
// instead of recursing. The waiter is read after the call, so one attached during the call is
// still released.
void Shake4Run::Release(StepId t) {
  while (t != kNoStep && --steps_[t].pending == 0) {
    StepEntry& step = steps_[t];
    step.call(step.fn);
    step.ran = true;
    t = step.waiter;
  }
}

bool Shake4Run::Done(std::size_t first, std::size_t count) const {
  for (std::size_t id = first; id < first + count; ++id) {
    if (!jobs_[id].done) return false;
  }
  return true;
}

// The bytes below ready must already be written, as Absorb may read them in the next Step.
void Shake4Run::SetReady(std::size_t id, std::size_t ready) {
  Job& job = jobs_[id];
  job.ready = std::max(job.ready, std::min(ready, job.job.input.size()));  // never takes back
}

// Once all input is ready even a short or empty rest can run, since it takes the padding.
// Otherwise a whole block is needed: at rate 136 with 136 of 300 bytes absorbed, ready = 271 waits
// and 272 runs.
bool Shake4Run::CanRun(const Job& j) {
  return j.squeezing || j.ready == j.job.input.size() || j.ready - j.absorbed >= j.job.rate;
}

int Shake4Run::TakeSlot() {
  for (std::size_t s = 0; s < capacity_.parked; ++s) {
    if (!slot_used_[s]) {
      slot_used_[s] = true;
      return static_cast<int>(s);
    }
  }
  errors::Stop("keccak: too many four-way jobs parked mid-input");
}

void Shake4Run::FillLanes() {
  auto wait = [&](std::size_t id) {
    if (waiting_count_ == capacity_.waiting) errors::Stop("keccak: too many four-way jobs wait for input");
    std::size_t k = waiting_count_++;
    // Insertion keeps the list in ascending id order, which makes the first runnable entry the
    // oldest.
    for (; k > 0 && waiting_[k - 1] > id; --k) waiting_[k] = waiting_[k - 1];
    waiting_[k] = id;
  };
  // Stalled lanes are parked before any lane is filled, so their places can go to other jobs in
  // this same step.
  for (int lane = 0; lane < 4; ++lane) {
    if (lane_job_[lane] == kNone) continue;
    Job& job = jobs_[lane_job_[lane]];
    if (CanRun(job)) continue;
    job.slot = TakeSlot();
#pragma GCC unroll 25
    for (int i = 0; i < 25; ++i) slots_[job.slot][i] = state_[i][lane];
    wait(static_cast<std::size_t>(lane_job_[lane]));
    lane_job_[lane] = kNone;
  }
  // The oldest job that can go on: first among those that have waited.
  auto next = [&]() -> int {
    for (std::size_t k = 0; k < waiting_count_; ++k) {
      const std::size_t id = waiting_[k];
      if (!CanRun(jobs_[id])) continue;
      std::copy(waiting_ + k + 1, waiting_ + waiting_count_, waiting_ + k);
      --waiting_count_;
      return static_cast<int>(id);
    }
    while (next_ < count_) {
      const std::size_t id = next_++;
      // Jobs without output were marked done in Add and never enter a lane.
      if (jobs_[id].done) continue;
      if (CanRun(jobs_[id])) return static_cast<int>(id);
      wait(id);
    }
    return kNone;
  };
  for (int lane = 0; lane < 4; ++lane) {
    if (lane_job_[lane] != kNone) continue;
    const int id = next();
    // Nothing has changed for the remaining lanes, so they would find no job either.
    if (id == kNone) break;
    Job& job = jobs_[id];
    fresh_[lane] = job.slot == kNone;  // its first block overwrites the lane
    if (!fresh_[lane]) {
#pragma GCC unroll 25
      for (int i = 0; i < 25; ++i) state_[i][lane] = slots_[job.slot][i];
      base::Wipe(slots_[job.slot], sizeof slots_[job.slot]);
      slot_used_[job.slot] = false;
      job.slot = kNone;
    }
    lane_job_[lane] = id;
  }
}

// Takes the lane's next block of input, or its last bytes with the padding. The
// block is put together in whole words first: the permutation then reads the
// lane without waiting on narrower stores.
void Shake4Run::Absorb(int lane) {
  Job& job = jobs_[lane_job_[lane]];
  const std::size_t rate = job.job.rate, words = rate / 8;
  const std::size_t take = std::min(job.ready - job.absorbed, rate), full = take / 8;
  const std::uint8_t* in = job.job.input.data() + job.absorbed;
  job.absorbed += take;
  // CanRun lets a short block through only at the end of the input. An input that is a multiple of
  // the rate ends with take = 0, a block of padding alone.
  const bool last = take < rate;
  job.squeezing = last;
  // The word after the whole ones: the last bytes and the first padding byte
  // (none of either after a whole block).
  std::uint64_t partial = 0;
  // With 20 bytes left, full is 2, the last 4 bytes fill the low half of word 2, and 0x1f lands at
  // bit 32.
  for (std::size_t k = 0; k < take % 8; ++k) partial |= std::uint64_t{in[8 * full + k]} << (8 * k);
  if (last) partial ^= std::uint64_t{0x1f} << (8 * (take % 8));
  auto word = [in](std::size_t i) {
    std::uint64_t w;
    std::memcpy(&w, in + 8 * i, 8);
    return w;
  };
  if (fresh_[lane]) {
    fresh_[lane] = false;
    // Overwriting also clears what an earlier job left in the lane. After a whole block full
    // equals words and partial is zero, so every word from there on becomes zero.
    std::size_t i = 0;
    for (; i < full; ++i) state_[i][lane] = word(i);
    state_[i][lane] = partial;  // full < words < 25
    for (++i; i < 25; ++i) state_[i][lane] = 0;
  } else {
    for (std::size_t i = 0; i < full; ++i) state_[i][lane] ^= word(i);
    if (full < words) state_[full][lane] ^= partial;
  }
  // The top byte of the rate's last word. With 135 of 136 bytes it is also the byte holding 0x1f,
  // and the exclusive or joins them to 0x9f.
  if (last) state_[words - 1][lane] ^= std::uint64_t{0x80} << 56;
}

// Each squeezing lane writes a block: the words that all of them write by 4x4
// transposes (the other lanes into scratch), the rest lane by lane. A finished
// job leaves its lane.
int Shake4Run::Squeeze(std::size_t finished[4]) {
  std::uint8_t* out[4];
  std::size_t words[4] = {};
  std::size_t common = 25;
  int squeezing = 0, done = 0;
  for (int lane = 0; lane < 4; ++lane) {
    out[lane] = scratch_;
    if (lane_job_[lane] == kNone) continue;
    Job& job = jobs_[lane_job_[lane]];
    if (!job.squeezing) continue;
    out[lane] = job.job.output + job.squeezed * job.job.rate;
    words[lane] = job.job.rate / 8;
    common = std::min(common, words[lane]);
    ++squeezing;
    if (++job.squeezed == job.job.blocks) {
      job.done = true;
      finished[done++] = static_cast<std::size_t>(lane_job_[lane]);
      // The lane is freed before its bytes are copied; out and words already hold what the copy
      // needs.
      lane_job_[lane] = kNone;
    }
  }
  if (squeezing == 0) return 0;
  std::size_t i = 0;
  if (squeezing > 1 && base::HasAvx2()) {
    // The transpose handles four words at a time. For rates 136 and 168 common is 17 and i is 16,
    // leaving word 16 of one lane and words 16 to 20 of the other to the loop below.
    i = common / 4 * 4;
    internal::ExtractAllAvx2(state_, i, out);
  }
  for (int lane = 0; lane < 4; ++lane) {
    // A local, since the stores below may alias anything.
    std::uint8_t* const o = out[lane];
    for (std::size_t w = i; w < words[lane]; ++w) std::memcpy(o + 8 * w, &state_[w][lane], 8);
  }
  return done;
}

bool Shake4Run::Step() {
  FillLanes();
  int busy = 0, only = 0;
  for (int lane = 0; lane < 4; ++lane) {
    if (lane_job_[lane] == kNone) continue;
    // The block that ends the input sets squeezing, so the same Step also writes the job's first
    // output block.
    if (!jobs_[lane_job_[lane]].squeezing) Absorb(lane);
    ++busy, only = lane;
  }
  if (busy == 0) return false;
  // A lone lane is copied out for the single permutation, and the copy is wiped because it holds
  // the full state.
  if (busy == 1) {
    std::uint64_t one[25];
    for (int i = 0; i < 25; ++i) one[i] = state_[i][only];
    Permute(one);
    for (int i = 0; i < 25; ++i) state_[i][only] = one[i];
    base::Wipe(one, sizeof one);
  } else {
    Permute4(state_);
  }
  std::size_t finished[4];
  const int done = Squeeze(finished);
  // Released only after Squeeze has written every block, so a step finds its jobs' output
  // complete.
  for (int k = 0; k < done; ++k) Release(jobs_[finished[k]].waiter);
  return true;
}

// Step also returns false when jobs are merely stalled, so the checks tell a finished run from one
// stuck on input or on a step never released.
void Shake4Run::Finish() {
  while (Step()) {
  }
  for (std::size_t id = 0; id < count_; ++id) {
    if (!jobs_[id].done) errors::Stop("keccak: a four-way job waits for input that never comes");
  }
  for (std::size_t t = 0; t < step_count_; ++t) {
    if (!steps_[t].ran) errors::Stop("keccak: a step waits for a step that never comes");
  }
}

}  // namespace zelo::keccak
