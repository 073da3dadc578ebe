// One line per task while modules are installed: a live table redrawn in place with progress
// bars, or one plain line each time a task enters a new stage.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "term/profile.h"
#include "util/error.h"

namespace term {

// Where a task is, as the display shows it.
enum class Stage : int {
  Resolving = 0,
  Downloading = 1,
  Verifying = 2,
  Installing = 3,
  Done = 4,
  Failed = 5,
};
inline constexpr Stage StageResolving = Stage::Resolving;
inline constexpr Stage StageDownloading = Stage::Downloading;
inline constexpr Stage StageVerifying = Stage::Verifying;
inline constexpr Stage StageInstalling = Stage::Installing;
inline constexpr Stage StageDone = Stage::Done;
inline constexpr Stage StageFailed = Stage::Failed;

// "resolving", "downloading", "verifying", "installing", "done", "failed"; "?" otherwise.
std::string_view String(Stage stage);

// One report about one task.
struct ProgressEvent {
  std::string task;  // the task's name; identifies its line
  Stage stage = StageResolving;
  int64_t written = 0;             // bytes downloaded so far
  int64_t total = 0;               // expected size; <= 0 when unknown
  std::optional<util::Error> err;  // the failure, with StageFailed
};

struct Progress {
  // Safe to call from any thread; calls may overlap.
  std::function<void(const ProgressEvent&)> report;
  // Call once after the last report has returned; returns when the display has ended.
  std::function<void()> finish;
};

Progress NewProgress(const Profile& profile);

}  // namespace term
