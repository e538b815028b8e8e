// Many independent SHAKE computations in the four lanes of Permute4, for callers
// that expand one seed under many indices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <new>
#include <type_traits>

#include "base/bytes.h"

namespace zelo::keccak {

// One SHAKE computation: absorbs input and squeezes `blocks` blocks of `rate`
// bytes (168 for SHAKE128, 136 for SHAKE256) into output.
struct ShakeJob {
  std::size_t rate;
  ByteView input;
  std::uint8_t* output;
  std::size_t blocks;
};

// How much one run holds: jobs, jobs that wait for input at once, jobs parked
// mid-input at once, and steps (see Then).
struct Shake4Capacity {
  std::size_t jobs = 96;
  std::size_t waiting = 16;
  std::size_t parked = 4;
  std::size_t steps = 16;
};

// Runs SHAKE jobs in the four lanes of one four-way state, one permutation per
// Step, so that the caller can work between steps: start jobs whose input it
// computes from earlier outputs, or hand over the input of a long job piece by
// piece while the other lanes keep busy. That work is best declared as steps
// (Then): "when these jobs are done (and that step has run), run this".
//
// Each free lane takes the oldest job that can run: one whose input is all
// there, or that has at least a block of it ready (SetReady). A lane whose job
// has run out of ready input gives the lane up; the job's state waits aside and
// goes on in the next free lane once more input is ready. A step with a single
// busy lane runs the one-state permutation instead, which is cheaper.
//
// The tables live in BasicShake4, sized by its capacity; going past it stops
// the program (callers derive their capacity from their largest use).
class Shake4Run {
 public:
  static constexpr std::size_t kAll = std::numeric_limits<std::size_t>::max();
  // A range of jobs: first .. first + count - 1.
  struct Jobs {
    std::size_t first;
    std::size_t count = 1;
  };
  using StepId = int;
  static constexpr StepId kNoStep = -1;
  // The most a step's callable may hold (a lambda capturing a dozen references).
  static constexpr std::size_t kStepBytes = 96;

  Shake4Run(const Shake4Run&) = delete;
  Shake4Run& operator=(const Shake4Run&) = delete;

  // Adds a job whose first `ready` bytes of input may be read (all of it by
  // default) and returns its number, counted from 0 in the order added.
  std::size_t Add(const ShakeJob& job, std::size_t ready = kAll);
  // More of the job's input may be read: its first `ready` bytes (a smaller
  // figure than before changes nothing).
  void SetReady(std::size_t id, std::size_t ready);
  // Declares a step: step() runs once every job of `jobs` is done and the step
  // `after` (if any) has run, right after the permutation that completes the
  // last of them (at once if they are all done already). Steps run in the
  // order they become due and may add jobs and steps and make input ready. A
  // job or a step is waited for by at most one step. step must be trivially
  // copyable and at most kStepBytes: it is copied into the run.
  template <class F>
  StepId Then(std::initializer_list<Jobs> jobs, StepId after, const F& step);
  template <class F>
  StepId Then(std::initializer_list<Jobs> jobs, const F& step) {
    return Then(jobs, kNoStep, step);
  }
  // Runs one permutation; false when no job can run (all done, or waiting).
  bool Step();
  // Steps until every job is done and every step has run; stops the program if
  // a job waits for input that is never made ready.
  void Finish();
  bool Done(std::size_t id) const { return jobs_[id].done; }
  // Whether jobs first .. first + count - 1 are all done.
  bool Done(std::size_t first, std::size_t count) const;

 protected:
  // Trivial, so that the tables cost nothing until jobs are added.
  struct Job {
    ShakeJob job;
    std::size_t ready;     // input bytes that may be read
    std::size_t absorbed;  // input bytes taken so far
    std::size_t squeezed;  // output blocks written so far
    bool squeezing;
    bool done;
    int slot;      // where its state waits while it has no lane, or kNone
    StepId waiter;   // the step that waits for it, or kNoStep
  };
  struct StepEntry {
    alignas(std::max_align_t) unsigned char fn[kStepBytes];
    void (*call)(const void* fn);
    int pending;  // jobs and steps it still waits for
    StepId waiter;  // the step that waits for this one, or kNoStep
    bool ran;
  };
  using Slot = std::uint64_t[25];

  Shake4Run(Shake4Capacity capacity, Job* jobs, std::size_t* waiting, Slot* slots, bool* slot_used,
            StepEntry* steps)
      : capacity_(capacity), jobs_(jobs), waiting_(waiting), slots_(slots), slot_used_(slot_used), steps_(steps) {}
  ~Shake4Run() = default;
  // Wipes the states, which may have hashed secrets.
  void WipeStates();

 private:
  static constexpr int kNone = -1;
  // Whether job can go on: it squeezes, or has a block or its last bytes to absorb.
  static bool CanRun(const Job& job);
  // Assigns free lanes; parks the jobs that cannot go on.
  void FillLanes();
  int TakeSlot();
  void Absorb(int lane);
  // Writes a block of each squeezing lane; returns the number of jobs that
  // finished, whose numbers go to finished.
  int Squeeze(std::size_t finished[4]);
  StepId NewStep(void (*call)(const void*));
  // Makes step t wait for job id, or for step `after`.
  void AwaitJob(StepId t, std::size_t id);
  void AwaitStep(StepId t, StepId after);
  // One less thing for step t to wait for; runs it (and whatever then falls
  // due after it) when nothing is left.
  void Release(StepId t);

  Shake4Capacity capacity_;
  Job* jobs_;
  std::size_t* waiting_;  // jobs that could not go on when they came up, oldest first
  Slot* slots_;           // parked states
  bool* slot_used_;
  StepEntry* steps_;
  alignas(32) std::uint64_t state_[25][4] = {};  // state_[i][j]: lane i of instance j
  int lane_job_[4] = {kNone, kNone, kNone, kNone};
  bool fresh_[4] = {};  // the lane's job has not written it yet
  std::size_t count_ = 0;
  std::size_t next_ = 0;  // the oldest job not yet started
  std::size_t waiting_count_ = 0;
  std::size_t step_count_ = 0;
  alignas(32) std::uint8_t scratch_[200];  // output of lanes that are not squeezing
};

template <Shake4Capacity C = Shake4Capacity{}>
class BasicShake4 : public Shake4Run {
 public:
  BasicShake4() : Shake4Run(C, jobs_, waiting_, slots_, slot_used_, steps_) {}
  ~BasicShake4() { WipeStates(); }

 private:
  Job jobs_[C.jobs];
  std::size_t waiting_[C.waiting];
  Slot slots_[C.parked];
  bool slot_used_[C.parked] = {};
  StepEntry steps_[C.steps];
};

using Shake4 = BasicShake4<>;

template <class F>
Shake4Run::StepId Shake4Run::Then(std::initializer_list<Jobs> jobs, StepId after, const F& step) {
  static_assert(std::is_trivially_copyable_v<F> && sizeof(F) <= kStepBytes &&
                    alignof(F) <= alignof(std::max_align_t),
                "a step must be a small trivially copyable callable");
  const StepId t = NewStep([](const void* fn) { (*static_cast<const F*>(fn))(); });
  ::new (static_cast<void*>(steps_[t].fn)) F(step);
  for (const Jobs& range : jobs) {
    for (std::size_t id = range.first; id < range.first + range.count; ++id) AwaitJob(t, id);
  }
  if (after != kNoStep) AwaitStep(t, after);
  Release(t);  // the count starts at one, so that nothing runs while it is set up
  return t;
}

}  // namespace zelo::keccak
