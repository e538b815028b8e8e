// Many independent SHAKE computations in the four lanes of Permute4, for callers
// that expand one seed under many indices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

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

// Runs SHAKE jobs in the four lanes of one four-way state, one permutation per
// Step, so that the caller can work between steps: start jobs whose input it
// computes from earlier outputs, or hand over the input of a long job piece by
// piece while the other lanes keep busy.
//
// Each free lane takes the oldest job that can run: one whose input is all
// there, or that has at least a block of it ready (SetReady). A lane whose job
// has run out of ready input gives the lane up; the job's state waits aside and
// goes on in the next free lane once more input is ready. A step with a single
// busy lane runs the one-state permutation instead, which is cheaper.
class Shake4 {
 public:
  static constexpr std::size_t kMaxJobs = 96;
  static constexpr std::size_t kAll = std::numeric_limits<std::size_t>::max();

  Shake4() = default;
  Shake4(const Shake4&) = delete;
  Shake4& operator=(const Shake4&) = delete;
  ~Shake4();

  // Adds a job whose first `ready` bytes of input may be read (all of it by
  // default) and returns its number, counted from 0 in the order added.
  std::size_t Add(const ShakeJob& job, std::size_t ready = kAll);
  // More of the job's input may be read: its first `ready` bytes (a smaller
  // figure than before changes nothing).
  void SetReady(std::size_t id, std::size_t ready);
  // Runs one permutation; false when no job can run (all done, or waiting).
  bool Step();
  // Steps until every job is done; stops the program if one waits for input
  // that is never made ready.
  void Finish();
  bool Done(std::size_t id) const { return jobs_[id].done; }
  // Whether jobs first .. first + count - 1 are all done.
  bool Done(std::size_t first, std::size_t count) const;

 private:
  static constexpr int kNone = -1;
  // Trivial, so that the table below costs nothing until jobs are added.
  struct Job {
    ShakeJob job;
    std::size_t ready;     // input bytes that may be read
    std::size_t absorbed;  // input bytes taken so far
    std::size_t squeezed;  // output blocks written so far
    bool squeezing;
    bool done;
    int slot;  // where its state waits while it has no lane, or kNone
  };
  // Whether job can go on: it squeezes, or has a block or its last bytes to absorb.
  static bool CanRun(const Job& job);
  // Assigns free lanes; parks the jobs that cannot go on.
  void FillLanes();
  int TakeSlot();
  void Absorb(int lane);
  void Squeeze();

  alignas(32) std::uint64_t state_[25][4] = {};  // state_[i][j]: lane i of instance j
  int lane_job_[4] = {kNone, kNone, kNone, kNone};
  bool fresh_[4] = {};  // the lane's job has not written it yet
  Job jobs_[kMaxJobs];
  std::size_t count_ = 0;
  std::size_t next_ = 0;            // the oldest job not yet started
  std::size_t waiting_[16];  // jobs that could not go on when they came up, oldest first
  std::size_t waiting_count_ = 0;
  std::uint64_t slots_[4][25];  // parked states
  bool slot_used_[4] = {};
  alignas(32) std::uint8_t scratch_[200];  // output of lanes that are not squeezing
};

}  // namespace zelo::keccak
