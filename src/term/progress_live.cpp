// The live progress display: a model updated by messages on the display's own thread, and a
// message queue through which report() hands events over from any thread.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <variant>
#include <vector>

#include "term/live_screen.h"
#include "term/progress_internal.h"

namespace term::detail {

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kGradientFrom = "#5A56E0";
constexpr const char* kGradientTo = "#EE6FF8";
constexpr int kBarWidth = 30;
constexpr auto kPollInterval = std::chrono::milliseconds(20);
// Redraws are spaced at least this far apart; the final view is always drawn.
constexpr auto kRedrawInterval = std::chrono::milliseconds(50);

struct progressEventMsg {
  ProgressEvent ev;
};
struct progressDoneMsg {};
using progressMsg = std::variant<progressEventMsg, progressDoneMsg>;

struct progressModel {
  Theme theme;
  std::shared_ptr<Renderer> renderer;
  std::vector<std::string> order;  // tasks in the order of their first event
  std::map<std::string, ProgressBar> bars;
  std::map<std::string, ProgressEvent> state;  // latest event per task
  bool done = false;

  // Returns true when the loop should end.
  bool Update(progressMsg msg) {
    if (auto* e = std::get_if<progressEventMsg>(&msg)) {
      if (!state.contains(e->ev.task)) {
        order.push_back(e->ev.task);
        bars.emplace(e->ev.task, ProgressBar(renderer, kGradientFrom, kGradientTo, kBarWidth));
      }
      state[e->ev.task] = std::move(e->ev);
      return false;
    }
    done = true;
    return true;
  }

  // Every line ends with a line break, so the cursor always stands on an empty line.
  std::string View() const {
    std::string out;
    for (const auto& task : order) {
      out += RenderTask(state.at(task), bars.at(task), theme);
      out += '\n';
    }
    return out;
  }
};

// Shared by report(), finish() and the loop thread. report() blocks until the loop took its
// message, or returns at once once the loop has ended (the message is dropped).
struct Mailbox {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<progressMsg> queue;
  uint64_t sent = 0;
  uint64_t taken = 0;
  bool ended = false;

  void Send(progressMsg msg) {
    std::unique_lock lock(mu);
    if (ended) return;
    queue.push_back(std::move(msg));
    uint64_t mine = ++sent;
    cv.notify_all();
    cv.wait(lock, [&] { return ended || taken >= mine; });
  }

  // Waits up to `timeout` for messages and takes all of them.
  std::deque<progressMsg> Take(Clock::duration timeout) {
    std::unique_lock lock(mu);
    cv.wait_for(lock, timeout, [&] { return !queue.empty(); });
    std::deque<progressMsg> out;
    out.swap(queue);
    taken += out.size();
    if (!out.empty()) cv.notify_all();
    return out;
  }

  void End() {
    std::lock_guard lock(mu);
    ended = true;
    queue.clear();
    cv.notify_all();
  }
};

void runLoop(Mailbox& box, progressModel model, FILE* out, int width) {
  LiveScreen screen(out, width);
  auto last_draw = Clock::now() - kRedrawInterval;
  bool dirty = true;
  while (true) {
    bool quit = false;
    for (auto& msg : box.Take(kPollInterval)) {
      if (model.Update(std::move(msg))) quit = true;
      dirty = true;
    }
    screen.DiscardInput();  // every key, ctrl-c included, is ignored
    if (quit) {
      screen.Finish(model.View());
      break;
    }
    if (screen.Interrupted()) {
      screen.Abort();
      break;
    }
    if (dirty && Clock::now() - last_draw >= kRedrawInterval) {
      screen.Draw(model.View());
      last_draw = Clock::now();
      dirty = false;
    }
  }
  box.End();
}

// Owns the loop thread; the last copy of report/finish to go away ends the display.
class LiveProgress {
 public:
  LiveProgress(const Profile& profile, Theme theme) : box_(std::make_shared<Mailbox>()) {
    progressModel model{std::move(theme), profile.renderer, {}, {}, {}, false};
    try {
      thread_ = std::thread(
          [box = box_, model = std::move(model), out = profile.out,
           width = profile.width]() mutable { runLoop(*box, std::move(model), out, width); });
    } catch (const std::system_error&) {
      box_->End();  // the display could not start: reports are dropped
    }
  }
  ~LiveProgress() { Finish(); }

  void Report(const ProgressEvent& ev) { box_->Send(progressEventMsg{ev}); }

  void Finish() {
    std::call_once(finished_, [this] {
      box_->Send(progressDoneMsg{});
      if (thread_.joinable()) thread_.join();
    });
  }

 private:
  std::shared_ptr<Mailbox> box_;
  std::thread thread_;
  std::once_flag finished_;
};

}  // namespace

Progress NewLiveProgress(const Profile& profile, Theme theme) {
  auto live = std::make_shared<LiveProgress>(profile, std::move(theme));
  Progress p;
  p.report = [live](const ProgressEvent& ev) { live->Report(ev); };
  p.finish = [live] { live->Finish(); };
  return p;
}

}  // namespace term::detail
