// Threads: see stop_signals.hpp. The waiting thread is owned by `Waiter` and
// joined by the destructor, which wakes it with a signal of the blocked set.
// Both callbacks run on that thread, which alone counts the interrupts.
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <thread>
#include <utility>

#include "app/serve/stop_signals.hpp"

namespace quillmoor {

struct StopSignals::Waiter {
  std::function<void()> on_stop;
  std::function<void()> end_now;
  sigset_t set{};
  std::atomic<bool> ending{false};
  std::thread thread;
};

StopSignals::StopSignals(std::function<void()> on_stop, std::function<void()> end_now)
    : waiter_(std::make_unique<Waiter>()) {
  waiter_->on_stop = std::move(on_stop);
  waiter_->end_now = std::move(end_now);
  sigemptyset(&waiter_->set);
  sigaddset(&waiter_->set, SIGINT);
  sigaddset(&waiter_->set, SIGTERM);
  // A closed SSH session would otherwise end the program on the spot and
  // leave its redirect page behind. A hang-up ignored on purpose (nohup) is
  // left alone: Linux keeps even an ignored signal pending while it is
  // blocked, so taking it into the set would turn it into a stop.
  struct sigaction hang_up {};
  if (sigaction(SIGHUP, nullptr, &hang_up) == 0 && hang_up.sa_handler != SIG_IGN) sigaddset(&waiter_->set, SIGHUP);
  // A page closed in the middle of an answer must not end the program.
  signal(SIGPIPE, SIG_IGN);
  pthread_sigmask(SIG_BLOCK, &waiter_->set, nullptr);
  waiter_->thread = std::thread([waiter = waiter_.get()] {
    bool stop_posted = false;
    for (;;) {
      int received = 0;
      if (sigwait(&waiter->set, &received) != 0) continue;
      if (waiter->ending.load()) return;
      if (std::exchange(stop_posted, true)) {
        waiter->end_now();
      } else {
        waiter->on_stop();
      }
    }
  });
}

StopSignals::~StopSignals() {
  waiter_->ending.store(true);
  pthread_kill(waiter_->thread.native_handle(), SIGTERM);
  waiter_->thread.join();
}

}  // namespace quillmoor
