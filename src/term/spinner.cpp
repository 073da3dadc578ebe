#include "term/spinner.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/text_output.h"
#include "term/live_screen.h"
#include "term/theme.h"

namespace term {

namespace {

using Clock = std::chrono::steady_clock;

// Eight braille frames, each followed by a blank, at ten frames a second.
const std::vector<std::string>& spinnerFrames() {
  static const std::vector<std::string> frames = {"⣾ ", "⣽ ", "⣻ ", "⢿ ", "⡿ ", "⣟ ", "⣯ ", "⣷ "};
  return frames;
}
constexpr auto kFrameInterval = std::chrono::milliseconds(100);
// How often the loop looks at input, the context and interrupts between frames.
constexpr auto kPollInterval = std::chrono::milliseconds(20);

// The task's result, handed over once. Put never blocks, so a task that ends at once is never
// held up by the display.
class ResultSlot {
 public:
  void Put(util::Status result) {
    {
      std::lock_guard lock(mu_);
      result_ = std::move(result);
    }
    cv_.notify_all();
  }
  std::optional<util::Status> WaitUntil(Clock::time_point until) {
    std::unique_lock lock(mu_);
    cv_.wait_until(lock, until, [&] { return result_.has_value(); });
    return result_;
  }
  util::Status Wait() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return result_.has_value(); });
    return *result_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<util::Status> result_;
};

struct spinnerWidget {
  const std::vector<std::string>& frames = spinnerFrames();
  size_t frame = 0;
  Style style;

  void Tick() { frame = (frame + 1) % frames.size(); }
  std::string View() const { return style.Render(frames[frame]); }
};

struct spinnerModel {
  spinnerWidget sp;
  std::string msg;
  Theme theme;
  std::optional<util::Status> err;  // the task's result once it arrived
  bool done = false;

  std::string View() const {
    if (done) {
      bool ok = err && err->has_value();
      return (ok ? theme.Success.Render("✓ " + msg) : theme.Error.Render("✗ " + msg)) + "\n";
    }
    return sp.View() + " " + msg;
  }
};

util::Status callTask(const SpinnerTask& task, const util::Context& ctx) {
  // A throwing task must not end the process with the terminal left in raw mode.
  try {
    return task(ctx);
  } catch (const std::exception& e) {
    return util::Fail(e.what());
  }
}

util::Status runPlain(const Profile& profile, const Theme& theme, const util::Context& ctx,
                      const std::string& msg, const SpinnerTask& task) {
  if (profile.out) {
    platform::WriteText(profile.out, msg + "...\n");
  }
  util::Status result = callTask(task, ctx);
  if (profile.out) {
    std::string line = result ? theme.Success.Render("✓ " + msg) : theme.Error.Render("✗ " + msg);
    platform::WriteText(profile.out, line + "\n");
  }
  return result;
}

util::Status runLive(const Profile& profile, const Theme& theme, const util::Context& ctx,
                     const std::string& msg, const SpinnerTask& task) {
  ResultSlot slot;
  std::thread worker([&slot, &task, ctx] { slot.Put(callTask(task, ctx)); });

  spinnerModel model{spinnerWidget{.style = theme.Accent}, msg, theme, std::nullopt, false};
  bool ended_early = false;
  {
    LiveScreen screen(profile.out, profile.width);
    screen.Draw(model.View());
    auto next_frame = Clock::now() + kFrameInterval;
    while (true) {
      auto until = std::min(next_frame, Clock::now() + kPollInterval);
      auto result = slot.WaitUntil(until);
      screen.DiscardInput();  // every key, ctrl-c included, is ignored
      // An ended context wins over a result that arrived meanwhile: a task usually returns
      // right after it notices the cancellation, and that must not print a ✓ or ✗ line.
      if (screen.Interrupted() || ctx.Done()) {
        ended_early = true;
        break;
      }
      if (result) {
        model.err = std::move(result);
        model.done = true;
        break;
      }
      auto now = Clock::now();
      if (now >= next_frame) {
        model.sp.Tick();
        next_frame = std::max(next_frame + kFrameInterval, now);
      }
      screen.Draw(model.View());
    }
    if (ended_early) {
      screen.Abort();  // no final line; the spinner line is cleared
    } else {
      screen.Finish(model.View());
    }
  }
  util::Status result = ended_early ? slot.Wait() : *model.err;
  worker.join();
  return result;
}

}  // namespace

util::Status RunWithSpinner(const Profile& profile, const util::Context& ctx,
                            std::string_view message, const SpinnerTask& task) {
  Theme theme = NewTheme(profile.renderer);
  std::string msg(message);
  if (profile.mode != ModeLive) return runPlain(profile, theme, ctx, msg, task);
  return runLive(profile, theme, ctx, msg, task);
}

}  // namespace term
