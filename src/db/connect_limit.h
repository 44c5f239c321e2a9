#pragma once
// The time limit of a connection attempt and the way to cancel one: a server that accepts the
// connection and never answers must not hold a window or a run for longer than that.

#include "db/db_error.h"

#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

/// Seconds a connection attempt may take unless the configuration sets another limit.
constexpr int kDefaultConnectTimeout = 15;
/// The largest limit a configuration may set (one hour).
constexpr int kMaxConnectTimeout = 3600;

/// Set by whoever may cancel an attempt, read by the attempt.
using TCancelFlag = std::shared_ptr<std::atomic<bool>>;

/// The error of an attempt that got no answer within `seconds`.
EDatabaseError ConnectTimeoutError(int seconds);
/// The error of an attempt the user cancelled.
EDatabaseError ConnectCancelledError();
/// Whether an error is one of the two above.
bool IsConnectLimitError(const EDatabaseError& error);

/// Runs `open` on a thread of its own and waits for it at most `seconds` and until `cancel` is set.
/// When it does not end in time the thread is left to finish by itself: `open` must own everything
/// it touches, and `release` (run on that thread) frees what it opened after all.
void RunWithinLimit(const std::function<void()>& open, const std::function<void()>& release, int seconds,
                    const TCancelFlag& cancel);
/// Waits up to `milliseconds` for attempts left running by RunWithinLimit, so that a program that
/// ends does not cut their clean-up short. True when none is left.
bool WaitForLeftAttempts(int milliseconds);
