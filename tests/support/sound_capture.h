// What a sound driver recorded against what was played into it, compared by content: every frame
// played must be in the recording, in order, and anything else in the recording must be silence (the
// driver's start-up and drain periods, and underruns a slow or loaded machine causes). Neither the
// recording's length nor where the frames begin depends on the driver's period sizes.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace tests {

// `recording` is `played` frame by frame (`frameBytes` each) with only silent frames before, between
// and after them. The failure tells the first frame that differs.
inline ::testing::AssertionResult RecordingHoldsAmidSilence(std::span<const uint8_t> recording,
                                                            std::span<const uint8_t> played, size_t frameBytes) {
  if (frameBytes == 0 || played.size() % frameBytes != 0)
    return ::testing::AssertionFailure() << "the played bytes (" << played.size() << ") are no whole frames";
  auto silent = [&](size_t at) {
    return std::all_of(recording.begin() + at, recording.begin() + at + frameBytes, [](uint8_t b) { return b == 0; });
  };
  size_t at = 0, gaps = 0;
  for (size_t next = 0; next < played.size();) {
    if (at + frameBytes > recording.size()) {
      return ::testing::AssertionFailure()
             << "the recording (" << recording.size() / frameBytes << " frames) ends before played frame "
             << next / frameBytes << " of " << played.size() / frameBytes;
    }
    if (std::memcmp(recording.data() + at, played.data() + next, frameBytes) == 0) {
      next += frameBytes;
    } else if (silent(at)) {
      ++gaps;
    } else {
      return ::testing::AssertionFailure()
             << "recorded frame " << at / frameBytes << " is neither played frame " << next / frameBytes
             << " nor silence (" << gaps << " silent frames skipped so far)";
    }
    at += frameBytes;
  }
  for (; at + frameBytes <= recording.size(); at += frameBytes) {
    if (!silent(at)) {
      return ::testing::AssertionFailure()
             << "recorded frame " << at / frameBytes << " after the last played one is not silence";
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace tests
