// Threads and ownership: see process_failure_policy_win.hpp.
#include "app/windows/process_failure_policy_win.hpp"

namespace quillmoor {
namespace {

const char* process_name(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
      return "the web view's browser process ended";
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
      return "the page's renderer ended";
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
      return "the page's renderer is not responding";
    case COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED:
      return "a frame's renderer ended";
    case COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED:
      return "a utility process of the web view ended";
    case COREWEBVIEW2_PROCESS_FAILED_KIND_SANDBOX_HELPER_PROCESS_EXITED:
      return "the web view's sandbox helper ended";
    case COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED:
      return "the web view's GPU process ended";
    case COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_PLUGIN_PROCESS_EXITED:
      return "a plug-in process of the web view ended";
    case COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_BROKER_PROCESS_EXITED:
      return "a plug-in broker of the web view ended";
    case COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED:
      break;
  }
  // Reached by the unknown kind and by values this switch does not list, which a newer runtime may
  // send.
  return "a process of the web view ended";
}

const char* reason_name(COREWEBVIEW2_PROCESS_FAILED_REASON reason) {
  switch (reason) {
    case COREWEBVIEW2_PROCESS_FAILED_REASON_UNEXPECTED:
      return "unexpected";
    case COREWEBVIEW2_PROCESS_FAILED_REASON_UNRESPONSIVE:
      return "unresponsive";
    case COREWEBVIEW2_PROCESS_FAILED_REASON_TERMINATED:
      return "terminated";
    case COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED:
      return "crashed";
    case COREWEBVIEW2_PROCESS_FAILED_REASON_LAUNCH_FAILED:
      return "launch failed";
    case COREWEBVIEW2_PROCESS_FAILED_REASON_OUT_OF_MEMORY:
      return "out of memory";
    case COREWEBVIEW2_PROCESS_FAILED_REASON_PROFILE_DELETED:
      return "profile deleted";
    case COREWEBVIEW2_PROCESS_FAILED_REASON_NORMAL_EXIT:
      return "normal exit";
    case COREWEBVIEW2_PROCESS_FAILED_REASON_ABNORMAL_EXIT:
      return "abnormal exit";
    case COREWEBVIEW2_PROCESS_FAILED_REASON_INTEGRITY_FAILURE:
      return "integrity failure";
  }
  return "unknown";
}

}  // namespace

// Decides what the host should do about one failure, from its kind and what earlier failures left
// in the members. It only returns the decision; reloading, asking or recreating is the caller's
// work.
ProcessFailureAction ProcessFailurePolicy::on_failure(COREWEBVIEW2_PROCESS_FAILED_KIND kind,
                                                      FailureClock::time_point now) {
  using Kind = ProcessFailureAction::Kind;
  switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE: {
      // A report long after the last one, or after the page spoke, starts
      // a new hang.
      if (!hang_since_ || now - last_hang_report_ >= HANG_REPORT_GAP) {
        hang_since_ = now;
        hang_asked_ = false;
      }
      last_hang_report_ = now;
      // The duration runs from the first report of the hang, not from the latest, and the user is
      // asked at most once per hang.
      if (hang_asked_ || now - *hang_since_ < HANG_BEFORE_ASKING) return {};
      hang_asked_ = true;
      return {Kind::ask_hang, {}};
    }
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED: {
      hang_since_.reset();  // its renderer is gone
      // The first exit reloads the page. Another one within RENDER_EXIT_WINDOW of that reload is
      // fatal, which prevents an endless reload loop; a later one reloads again and starts a new
      // window.
      if (last_render_reload_ && now - *last_render_reload_ < RENDER_EXIT_WINDOW) {
        return {Kind::fatal,
                "The page stopped twice within a few seconds, so Quillmoor cannot show it. Start Quillmoor again; "
                "if this keeps happening, repair or reinstall the Microsoft Edge WebView2 Runtime."};
      }
      last_render_reload_ = now;
      return {Kind::reload, {}};
    }
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED: {
      // Only one recreation is granted: none of the methods here clears view_recreated_, so a
      // second browser exit is fatal however much later it comes.
      if (view_recreated_) {
        return {Kind::fatal,
                "The web view behind Quillmoor's window ended again, so Quillmoor cannot go on. Start Quillmoor "
                "again; if this keeps happening, repair or reinstall the Microsoft Edge WebView2 Runtime."};
      }
      view_recreated_ = true;
      // A new view: nothing of the old one's renderer counts against it.
      hang_since_.reset();
      // Without this reset, a renderer exit in the new view could be judged fatal because of a
      // reload done in the old one.
      last_render_reload_.reset();
      return {Kind::recreate_view, {}};
    }
    // The remaining kinds, such as a GPU or utility process ending, get the default action and
    // leave the recorded state alone.
    default:
      return {};
  }
}

// Clearing hang_since_ is enough, since the next unresponsive report then starts a new hang and
// resets hang_asked_ itself.
void ProcessFailurePolicy::on_sign_of_life(FailureClock::time_point) { hang_since_.reset(); }

// last_render_reload_ is kept on purpose: it is what lets on_failure recognise a page that stops
// again soon after its reload.
void ProcessFailurePolicy::on_reloaded() { hang_since_.reset(); }

std::string describe_process_failure(COREWEBVIEW2_PROCESS_FAILED_KIND kind, COREWEBVIEW2_PROCESS_FAILED_REASON reason,
                                     int exit_code) {
  // A crashed renderer with exit code 5 reads "the page's renderer ended (reason: crashed, exit
  // code 5)".
  return std::string(process_name(kind)) + " (reason: " + reason_name(reason) + ", exit code " +
         std::to_string(exit_code) + ")";
}

}  // namespace quillmoor
