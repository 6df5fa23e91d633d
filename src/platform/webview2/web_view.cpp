/*
 * Connects one engine web view to the shell. attach must run first: it records the window
 * definition and the loop that every handler uses, applies the settings, adds the page scripts and
 * subscribes the handlers. Navigations to channel addresses are cancelled, and the rest are put to
 * the definition's navigation callback. Requests under the own origin are answered at once;
 * requests under the bridge origin are deferred, held in pending_calls_ by number, and finished on
 * the loop's thread through CallAnswer. Callbacks that can outlive the view reach it only through
 * a weak copy of self_, which close resets.
 */
#include "platform/webview2/web_view.h"

#include <algorithm>

#include "platform/base/process.h"
#include "platform/base/wide_win.h"
#include "platform/shell/own_origin.h"
#include "platform/webview2/downloads.h"
#include "platform/webview2/web_resources.h"

namespace mirobe::platform::webview2 {
namespace {

// substr clamps to the text's length, so a text shorter than the prefix compares unequal.
bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The address lies at `origin`: the origin itself or anything below its root.
bool lies_at(std::string_view address, std::string_view origin) {
  if (!starts_with(address, origin)) return false;
  return address.size() == origin.size() || address[origin.size()] == '/';
}

// The filter pattern that hands every request below an origin to the shell.
std::wstring filter_for(std::string_view origin) { return to_wide(std::string(origin) + "/*"); }

std::string lower_case(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The scheme of an absolute address, in lower case; empty when it has none.
std::string scheme_of(const std::string& uri) {
  const std::size_t colon = uri.find(':');
  // No colon, or a colon in first place, means there is no scheme.
  if (colon == std::string::npos || colon == 0) return {};
  const std::string scheme = lower_case(uri.substr(0, colon));
  const bool valid = std::all_of(scheme.begin(), scheme.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
  });
  // The scheme is lowered before the check, and its first character must be a letter: Mailto:x
  // gives mailto, while 1ab:x and a b:x give an empty string.
  return valid && scheme[0] >= 'a' && scheme[0] <= 'z' ? scheme : std::string();
}

// A page call's answer, delivered once on the loop's thread. A responder dropped uncalled (the
// command lost it, or threw) finishes the call as failed, so the engine's request is released.
class CallAnswer {
 public:
  CallAnswer(std::function<void(SchemeResponse)> finish, Win32EventLoop& loop)
      : finish_(std::move(finish)), loop_(loop) {}
  CallAnswer(const CallAnswer&) = delete;
  CallAnswer& operator=(const CallAnswer&) = delete;
  // Runs only if deliver never ran, since deliver empties finish_. The failure then takes the same
  // path as an answer and is posted when the destructor runs off the loop's thread.
  ~CallAnswer() {
    if (finish_) {
      SchemeResponse failed;
      failed.network_error = true;
      deliver(std::move(failed));
    }
  }
  void deliver(SchemeResponse response) {
    // finish_ is emptied first, so a second deliver has nothing to call. The response travels
    // inside the lambda, whether that lambda runs now or is posted.
    auto finish = [finish = std::exchange(finish_, nullptr), response = std::move(response)]() mutable {
      if (finish) finish(std::move(response));
    };
    // On the loop's thread the answer is given right away; from any other thread it is posted, so
    // finish runs on the loop's thread.
    if (loop_.on_loop_thread()) {
      finish();
    } else {
      loop_.post(std::move(finish));
    }
  }

 private:
  std::function<void(SchemeResponse)> finish_;
  Win32EventLoop& loop_;
};

// Only the exit of the render process asks for a reload; every other kind yields null, and
// on_process_failed then does nothing.
const char* process_failure(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
      return "crashed";
    default:
      return nullptr;  // another process, or one that may still come back: the page is not lost
  }
}

}  // namespace

Status WebView::attach(const NativeWindowDefinition& definition, ICoreWebView2Environment& environment,
                       ComPtr<ICoreWebView2Controller> controller, Win32EventLoop& loop) {
  // These are stored first because every handler subscribed below reads definition_ and loop_.
  definition_ = &definition;
  loop_ = &loop;
  // Recovery starts from the window's label and start address; on_content_loading then records
  // each committed page.
  recovery_.emplace(definition.label, definition.start_url);
  environment_ = ComPtr<ICoreWebView2Environment>::share(&environment);
  controller_ = std::move(controller);
  // Every later step needs web_view_, so attach stops here without it.
  if (FAILED(controller_->get_CoreWebView2(web_view_.put())) || !web_view_) {
    return make_error("the web view's controller has no web view");
  }
  // Files dropped on the window are the shell's to handle; the engine must not open them.
  if (auto dropping = controller_.query<ICoreWebView2Controller4>(IID_ICoreWebView2Controller4)) {
    dropping->put_AllowExternalDrop(FALSE);
  }
  // The steps run in order, and the first failure ends attach with the later steps left undone.
  if (auto applied = apply_settings(); !applied) return applied.error();
  if (auto added = add_page_scripts(); !added) return added.error();
  return subscribe();
}

Status WebView::apply_settings() {
  ComPtr<ICoreWebView2Settings> settings;
  // Only a missing settings object fails; the results of the put calls are not checked.
  if (FAILED(web_view_->get_Settings(settings.put())) || !settings) return make_error("the web view has no settings");
  settings->put_AreDevToolsEnabled(FALSE);
  settings->put_IsZoomControlEnabled(FALSE);
  settings->put_IsStatusBarEnabled(FALSE);
  settings->put_IsScriptEnabled(TRUE);
  settings->put_AreDefaultContextMenusEnabled(FALSE);
  // Without the browser's own keys (and with developer tools and zoom off) the engine acts on no
  // key of its own, F12 and Ctrl with + = - 0 included: every key reaches the page.
  if (auto keys = settings.query<ICoreWebView2Settings3>(IID_ICoreWebView2Settings3)) {
    keys->put_AreBrowserAcceleratorKeysEnabled(FALSE);
  }
  if (auto autofill = settings.query<ICoreWebView2Settings4>(IID_ICoreWebView2Settings4)) {
    autofill->put_IsGeneralAutofillEnabled(TRUE);
  }
  if (auto pinch = settings.query<ICoreWebView2Settings5>(IID_ICoreWebView2Settings5)) {
    pinch->put_IsPinchZoomEnabled(FALSE);
  }
  if (auto swipe = settings.query<ICoreWebView2Settings6>(IID_ICoreWebView2Settings6)) {
    swipe->put_IsSwipeNavigationEnabled(FALSE);
  }
  return {};
}

Status WebView::add_page_scripts() {
  for (const std::string& script : definition_->page_scripts) {
    // The completion handler ignores the outcome. Only a call that fails at once stops the loop,
    // and the scripts after it are then not added.
    auto added = make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                              IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
        [](HRESULT, LPCWSTR) { return S_OK; });
    const HRESULT result = web_view_->AddScriptToExecuteOnDocumentCreated(to_wide(script).c_str(), added.get());
    if (FAILED(result)) return make_error("a page script could not be added: " + describe_hresult(result));
  }
  return {};
}

Status WebView::subscribe() {
  // One token is reused for every subscription and is not kept, so no handler is ever removed on
  // its own.
  EventRegistrationToken token{};
  auto navigation =
      make_handler<ICoreWebView2NavigationStartingEventHandler, IID_ICoreWebView2NavigationStartingEventHandler>(
          [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
            return args != nullptr ? on_navigation_starting(*args) : E_POINTER;
          });
  auto resources =
      make_handler<ICoreWebView2WebResourceRequestedEventHandler, IID_ICoreWebView2WebResourceRequestedEventHandler>(
          [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
            return args != nullptr ? on_resource_requested(*args) : E_POINTER;
          });
  // The program has one window: pages open no others.
  auto new_window =
      make_handler<ICoreWebView2NewWindowRequestedEventHandler, IID_ICoreWebView2NewWindowRequestedEventHandler>(
          [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
            return args != nullptr ? args->put_Handled(TRUE) : E_POINTER;
          });
  auto content = make_handler<ICoreWebView2ContentLoadingEventHandler, IID_ICoreWebView2ContentLoadingEventHandler>(
      [this](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) { return on_content_loading(); });
  // Frames load as the engine decides; only the program's channels are kept out of them.
  auto frame_navigation =
      make_handler<ICoreWebView2NavigationStartingEventHandler, IID_ICoreWebView2NavigationStartingEventHandler>(
          [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
            return args != nullptr ? on_frame_navigation_starting(*args) : E_POINTER;
          });
  auto failed = make_handler<ICoreWebView2ProcessFailedEventHandler, IID_ICoreWebView2ProcessFailedEventHandler>(
      [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
        return args != nullptr ? on_process_failed(*args) : E_POINTER;
      });
  // Every subscription and filter is attempted before any result is checked; the first failure
  // found is the one reported.
  const HRESULT results[] = {
      web_view_->add_NavigationStarting(navigation.get(), &token),
      web_view_->add_FrameNavigationStarting(frame_navigation.get(), &token),
      web_view_->add_ProcessFailed(failed.get(), &token),
      web_view_->AddWebResourceRequestedFilter(filter_for(OWN_ORIGIN).c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL),
      web_view_->AddWebResourceRequestedFilter(filter_for(BRIDGE_ORIGIN).c_str(),
                                               COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL),
      web_view_->add_WebResourceRequested(resources.get(), &token),
      web_view_->add_NewWindowRequested(new_window.get(), &token),
      web_view_->add_ContentLoading(content.get(), &token),
  };
  for (const HRESULT result : results) {
    if (FAILED(result)) return make_error("the web view's events could not be set up: " + describe_hresult(result));
  }
  return subscribe_engine_events();
}

// Events of later engines; an engine without them has no downloads of its own to route.
Status WebView::subscribe_engine_events() {
  // Without ICoreWebView2_4, nothing is subscribed and the step succeeds.
  auto later = web_view_.query<ICoreWebView2_4>(IID_ICoreWebView2_4);
  if (!later) return {};
  auto download =
      make_handler<ICoreWebView2DownloadStartingEventHandler, IID_ICoreWebView2DownloadStartingEventHandler>(
          [this](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
            return args != nullptr ? on_download_starting(*args) : E_POINTER;
          });
  EventRegistrationToken token{};
  const HRESULT result = later->add_DownloadStarting(download.get(), &token);
  if (FAILED(result)) return make_error("the web view's downloads could not be routed: " + describe_hresult(result));
  return {};
}

// The bridge's origin and the program's link schemes are channels, never a document.
bool WebView::is_channel_address(const std::string& uri) const {
  // The bridge test lowers the whole address, and scheme_of lowers the scheme, so neither check
  // depends on the address's case.
  if (lies_at(lower_case(uri), BRIDGE_ORIGIN)) return true;
  const std::string scheme = scheme_of(uri);
  return !scheme.empty() && std::find(definition_->channel_schemes.begin(), definition_->channel_schemes.end(),
                                      scheme) != definition_->channel_schemes.end();
}

HRESULT WebView::on_frame_navigation_starting(ICoreWebView2NavigationStartingEventArgs& args) {
  CoTaskString uri;
  // An address that cannot be read lets the frame load.
  if (FAILED(args.get_Uri(uri.put()))) return S_OK;
  // Frames are never put to on_navigation; only channel addresses are cancelled for them.
  if (is_channel_address(to_utf8(uri.view()))) args.put_Cancel(TRUE);
  return S_OK;
}

HRESULT WebView::on_content_loading() {
  CoTaskString source;
  // An empty or unreadable source is not recorded.
  if (recovery_ && SUCCEEDED(web_view_->get_Source(source.put())) && !source.view().empty()) {
    recovery_->page_committed(to_utf8(source.view()));
  }
  if (definition_->on_page_committed)
    guard_callback(
        [&] {
          definition_->on_page_committed();
          return true;
        },
        false);
  return S_OK;
}

// Into the Downloads folder under a safe name reserved for it; the engine shows nothing and opens nothing.
HRESULT WebView::on_download_starting(ICoreWebView2DownloadStartingEventArgs& args) {
  CoTaskString suggested;
  // If the suggested path cannot be read, the engine handles the download itself.
  if (FAILED(args.get_ResultFilePath(suggested.put()))) return S_OK;
  // Handled is set before the destination is chosen, so even a cancelled download shows none of
  // the engine's own interface.
  args.put_Handled(TRUE);
  auto destination = download_destination(suggested.view());
  if (!destination) {
    write_stderr("a download was cancelled: " + destination.error().description + "\n");
    args.put_Cancel(TRUE);
    return S_OK;
  }
  args.put_ResultFilePath(destination->c_str());
  ComPtr<ICoreWebView2DownloadOperation> download;
  if (SUCCEEDED(args.get_DownloadOperation(download.put())) && download) {
    remove_if_interrupted(*download, *destination);
  }
  return S_OK;
}

// The page's process ended: the page is loaded again, later when it keeps ending.
HRESULT WebView::on_process_failed(ICoreWebView2ProcessFailedEventArgs& args) {
  COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
  // Nothing is planned when the kind cannot be read or attach has made no recovery.
  if (FAILED(args.get_ProcessFailedKind(&kind)) || !recovery_) return S_OK;
  const char* reason = process_failure(kind);
  if (reason == nullptr) return S_OK;
  const PageRecovery::Plan plan = recovery_->process_ended(reason, PageRecovery::Clock::now());
  write_stderr(plan.report + "\n");
  std::weak_ptr<WebView*> self = self_;
  // The reload waits for plan.delay, checks through the weak pointer that the view is still open,
  // and discards the result of navigate.
  loop_->post_after(plan.delay, [self, address = plan.address] {
    if (auto view = self.lock()) (void)(*view)->navigate(address);
  });
  return S_OK;
}

HRESULT WebView::on_navigation_starting(ICoreWebView2NavigationStartingEventArgs& args) {
  CoTaskString uri;
  if (FAILED(args.get_Uri(uri.put()))) return S_OK;
  const std::string address = to_utf8(uri.view());
  // Channel addresses are cancelled before on_navigation sees them.
  if (is_channel_address(address)) {
    args.put_Cancel(TRUE);
    return S_OK;
  }
  const bool allowed =
      guard_callback([&] { return !definition_->on_navigation || definition_->on_navigation(address); }, false);
  if (!allowed) args.put_Cancel(TRUE);
  return S_OK;
}

HRESULT WebView::on_resource_requested(ICoreWebView2WebResourceRequestedEventArgs& args) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args.get_Request(request.put())) || !request) return S_OK;
  const SchemeRequest read = read_request(*request);
  // The bridge is checked first, and both comparisons are case-sensitive. A request under neither
  // origin, or under the own origin with no handler, gets no response here.
  if (lies_at(read.uri, BRIDGE_ORIGIN)) {
    handle_page_call(args, read);
  } else if (lies_at(read.uri, OWN_ORIGIN) && definition_->on_own_scheme_request) {
    SchemeResponse failed;
    // The 500 response is guard_callback's fallback for the own-scheme handler.
    failed.status = 500;
    answer(args, guard_callback([&] { return definition_->on_own_scheme_request(read); }, failed));
  }
  return S_OK;
}

void WebView::answer(ICoreWebView2WebResourceRequestedEventArgs& args, const SchemeResponse& response) {
  // If make_response fails, no response is set and the error is dropped.
  if (auto made = make_response(*environment_, response)) args.put_Response(made->get());
}

void WebView::handle_page_call(ICoreWebView2WebResourceRequestedEventArgs& args, const SchemeRequest& request) {
  // Held until answered, and always answered: a request let go unanswered would go on to the
  // network.
  PendingCall pending{ComPtr<ICoreWebView2WebResourceRequestedEventArgs>::share(&args), {}};
  // Without a deferral the call cannot wait, so it is refused at once with the bodiless
  // network-error response.
  if (FAILED(args.GetDeferral(pending.deferral.put())) || !pending.deferral) {
    SchemeResponse failed;
    failed.network_error = true;
    answer(args, failed);
    return;
  }
  // Numbers rise from 0 and are not reused, so a late answer cannot finish a different call.
  const std::uint64_t call = next_call_++;
  // The entry is stored before on_page_call runs, so a responder called synchronously already
  // finds it.
  pending_calls_.emplace(call, std::move(pending));
  std::weak_ptr<WebView*> self = self_;
  auto finish = [self, call](SchemeResponse response) {
    if (auto view = self.lock()) (*view)->finish_page_call(call, std::move(response));
  };
  // The CallAnswer is shared by every copy of the responder. When the last copy goes without
  // deliver having run, the CallAnswer is destroyed and a failure is delivered.
  auto answer_once = std::make_shared<CallAnswer>(std::move(finish), *loop_);
  if (!definition_->on_page_call) return;  // the answer above fails the call as it goes
  SchemeResponder respond = [answer_once](SchemeResponse response) { answer_once->deliver(std::move(response)); };
  guard_callback(
      [&] {
        // respond is moved in; if on_page_call throws or drops it, the destruction of its last
        // copy fails the call.
        definition_->on_page_call(request, std::move(respond));
        return true;
      },
      false);
}

void WebView::finish_page_call(std::uint64_t call, SchemeResponse response) {
  const auto found = pending_calls_.find(call);
  // An unknown number means the call was already finished or close cleared it.
  if (found == pending_calls_.end()) return;
  // The entry is taken out before the answer is given, so the call cannot be finished twice.
  PendingCall pending = std::move(found->second);
  pending_calls_.erase(found);
  // The response is set before Complete, which hands the request back to the engine.
  answer(*pending.args.get(), response);
  pending.deferral->Complete();
}

Status WebView::navigate(const std::string& uri) {
  const HRESULT result = web_view_->Navigate(to_wide(uri).c_str());
  if (FAILED(result)) return make_error("the web view could not navigate: " + describe_hresult(result));
  return {};
}

void WebView::evaluate_script(const std::string& script) {
  // Does nothing before attach or after close, and the script's result is ignored.
  if (!web_view_) return;
  auto done = make_handler<ICoreWebView2ExecuteScriptCompletedHandler, IID_ICoreWebView2ExecuteScriptCompletedHandler>(
      [](HRESULT, LPCWSTR) { return S_OK; });
  web_view_->ExecuteScript(to_wide(script).c_str(), done.get());
}

// This and the next two do nothing once close has reset the controller.
void WebView::set_bounds(const RECT& bounds) {
  if (controller_) controller_->put_Bounds(bounds);
}

void WebView::move_focus() {
  if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

void WebView::notify_moved() {
  if (controller_) controller_->NotifyParentWindowPositionChanged();
}

void WebView::close() {
  // self_ goes first, so weak pointers held by posted answers and reloads no longer lock. close
  // can run again, as the destructor does after the window's own close.
  self_.reset();
  // This releases the args and deferrals of the calls still waiting.
  pending_calls_.clear();
  web_view_.reset();
  if (controller_) {
    controller_->Close();
    controller_.reset();
  }
  environment_.reset();
}

}  // namespace mirobe::platform::webview2
