/*
 * Fakes a WebView2 web view and controller for tests: most calls are logged through record, and
 * the events the tests ask for are raised on the handlers the shell registered. A Navigate call is
 * posted to the engine thread, where navigate raises NavigationStarting once per hop. Each hop is
 * either answered by the shell's resource handlers, when a filter matches, or fetched over WinHTTP
 * from loopback with redirects followed by hand; ContentLoading comes last. Constructing a WebView
 * or Controller makes it the current one that tests reach through the module globals. Handlers and
 * filters only take effect for navigations, requests and downloads raised after they are added.
 */
#include "web_view.h"

#include <winhttp.h>
#include <knownfolders.h>
#include <shlobj.h>

namespace mirobe::webview2_double {
namespace {

// Set by each WebView constructor, so the most recently built one is current; cleared by that
// instance's destructor.
WebView* the_web_view = nullptr;
// Set by each Controller constructor, so it points at the most recently built controller.
Controller* the_controller = nullptr;

// Carries one hop of a navigation; navigate and frame_navigate read the cancel flag back after
// every handler has run.
class NavigationStartingArgs final : public Object<UnimplementedICoreWebView2NavigationStartingEventArgs> {
 public:
  NavigationStartingArgs(std::string uri, bool user_initiated, bool redirected, UINT64 id)
      : uri_(std::move(uri)), user_initiated_(user_initiated), redirected_(redirected), id_(id) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = co_task_copy(wide(uri_));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    *value = user_initiated_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override {
    *value = redirected_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    *id = id_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override {
    *cancel = cancel_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    // The hop's uri is logged with the value so a test can tell which hop of a redirect chain was
    // cancelled.
    record("ICoreWebView2NavigationStartingEventArgs::put_Cancel", {{"uri", uri_}, {"value", cancel != FALSE}});
    cancel_ = cancel;
    return S_OK;
  }
  bool cancelled() const { return cancel_ != FALSE; }

 private:
  std::string uri_;
  bool user_initiated_, redirected_;
  UINT64 id_;
  BOOL cancel_ = FALSE;
};

// Never reports an error page; its id equals the NavigationId the same navigation's
// NavigationStarting args carried.
class ContentLoadingArgs final : public Object<UnimplementedICoreWebView2ContentLoadingEventArgs> {
 public:
  explicit ContentLoadingArgs(UINT64 id) : id_(id) {}
  HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* value) override {
    *value = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    *id = id_;
    return S_OK;
  }

 private:
  UINT64 id_;
};

class ProcessFailedArgs final : public Object<UnimplementedICoreWebView2ProcessFailedEventArgs> {
 public:
  // The kind is cast to the enum unchecked, so a test can pass any integer through.
  explicit ProcessFailedArgs(int kind) : kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
    *kind = static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(kind_);
    return S_OK;
  }

 private:
  int kind_;
};

// A download whose state changes once: completed, or interrupted for want of disk space.
class DownloadOperation final : public Object<UnimplementedICoreWebView2DownloadOperation> {
 public:
  HRESULT STDMETHODCALLTYPE add_StateChanged(ICoreWebView2StateChangedEventHandler* handler,
                                             EventRegistrationToken* token) override {
    record("ICoreWebView2DownloadOperation::add_StateChanged");
    return state_changed_.add(handler, token);
  }
  // Takes any token and keeps every handler registered, so handlers added earlier still see end().
  HRESULT STDMETHODCALLTYPE remove_StateChanged(EventRegistrationToken) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_DOWNLOAD_STATE* state) override {
    *state = state_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_InterruptReason(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON* reason) override {
    *reason = reason_;
    return S_OK;
  }
  // The single state change: before it the state reads IN_PROGRESS, after it COMPLETED with reason
  // NONE or INTERRUPTED with FILE_NO_SPACE, and StateChanged is raised with null args.
  void end(bool interrupted) {
    state_ = interrupted ? COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED : COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED;
    reason_ = interrupted ? COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_NO_SPACE
                          : COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE;
    state_changed_.raise(static_cast<ICoreWebView2DownloadOperation*>(this), static_cast<IUnknown*>(nullptr));
  }

 private:
  Handlers<ICoreWebView2StateChangedEventHandler> state_changed_;
  COREWEBVIEW2_DOWNLOAD_STATE state_ = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
  COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason_ = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE;
};

// Starts with the default path; download() reads the path, Handled and Cancel back after the
// handlers, so whatever the shell put last wins.
class DownloadStartingArgs final : public Object<UnimplementedICoreWebView2DownloadStartingEventArgs> {
 public:
  explicit DownloadStartingArgs(std::wstring path) : path_(std::move(path)) {}
  HRESULT STDMETHODCALLTYPE get_DownloadOperation(ICoreWebView2DownloadOperation** operation) override {
    // The caller gets its own reference to the operation, as COM out-parameters require, while
    // these args keep theirs.
    operation_->AddRef();
    *operation = operation_.get();
    return S_OK;
  }
  DownloadOperation& operation() { return *operation_.get(); }
  HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* path) override {
    *path = co_task_copy(path_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR path) override {
    // A null path is refused before logging, so the log holds only paths actually stored.
    if (path == nullptr) return E_INVALIDARG;
    record("ICoreWebView2DownloadStartingEventArgs::put_ResultFilePath", {{"value", utf8(path)}});
    path_ = path;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override {
    *handled = handled_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    record("ICoreWebView2DownloadStartingEventArgs::put_Handled", {{"value", handled != FALSE}});
    handled_ = handled;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override {
    *cancel = cancel_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    record("ICoreWebView2DownloadStartingEventArgs::put_Cancel", {{"value", cancel != FALSE}});
    cancel_ = cancel;
    return S_OK;
  }
  const std::wstring& path() const { return path_; }
  bool handled() const { return handled_ != FALSE; }
  bool cancelled() const { return cancel_ != FALSE; }

 private:
  std::wstring path_;
  BOOL handled_ = FALSE;
  BOOL cancel_ = FALSE;
  // Adopt takes the new object's initial reference, so the args are the operation's only owner
  // until a handler asks for it.
  ComPtr<DownloadOperation> operation_ = ComPtr<DownloadOperation>::adopt(new DownloadOperation());
};

// The user's Downloads folder, where the engine would put a download by default.
std::wstring default_download_folder() {
  // Empty when the lookup fails; the buffer is freed either way, since the shell API can hand one
  // back even on failure.
  PWSTR found = nullptr;
  std::wstring folder;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Downloads, 0, nullptr, &found)) && found != nullptr) folder = found;
  CoTaskMemFree(found);
  return folder;
}

// Always reports a user-initiated request; the shell decides only whether it is handled.
class NewWindowArgs final : public Object<UnimplementedICoreWebView2NewWindowRequestedEventArgs> {
 public:
  explicit NewWindowArgs(std::string uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = co_task_copy(wide(uri_));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    *value = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    record("ICoreWebView2NewWindowRequestedEventArgs::put_Handled", {{"value", handled != FALSE}});
    handled_ = handled;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override {
    *handled = handled_;
    return S_OK;
  }
  bool handled() const { return handled_ != FALSE; }

 private:
  std::string uri_;
  BOOL handled_ = FALSE;
};

// The service's answer to a plain GET: its status and, for a redirect, where it points.
struct Fetched {
  // Status stays 0 when no response arrived, and error then says why.
  int status = 0;
  std::string location;
  std::string error;
};

// Only the machine's own loopback is fetched: the tests' service lives there, and nothing else
// may be reached from a test.
bool on_this_machine(const std::wstring& host) { return host == L"127.0.0.1" || host == L"localhost"; }

// Redirects are disabled so each 3xx comes back to navigate, which raises NavigationStarting for
// every hop as the engine would; the body is read and thrown away.
Fetched fetch(const std::string& uri) {
  Fetched fetched;
  const std::wstring address = wide(uri);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  // Host, path and query parts are cracked into fixed buffers; an address whose parts do not fit
  // fails cracking and is reported as an error.
  wchar_t host[256] = {}, path[4096] = {};
  parts.lpszHostName = host;
  parts.dwHostNameLength = 256;
  parts.lpszUrlPath = path;
  parts.dwUrlPathLength = 4096;
  wchar_t extra[4096] = {};
  parts.lpszExtraInfo = extra;
  parts.dwExtraInfoLength = 4096;
  if (!WinHttpCrackUrl(address.c_str(), 0, 0, &parts)) {
    fetched.error = "not an address the double fetches";
    return fetched;
  }
  if (!on_this_machine(host)) {
    fetched.error = "not fetched: outside this machine";
    return fetched;
  }
  HINTERNET session = WinHttpOpen(L"mirobe-webview2-double", WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr, 0);
  HINTERNET connection = session ? WinHttpConnect(session, host, parts.nPort, 0) : nullptr;
  // The request target is path plus query, e.g. "/a" and "?b=1" give "/a?b=1".
  const std::wstring target = std::wstring(path) + extra;
  HINTERNET request = connection ? WinHttpOpenRequest(connection, L"GET", target.c_str(), nullptr, nullptr, nullptr,
                                                      parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0)
                                 : nullptr;
  DWORD no_redirects = WINHTTP_DISABLE_REDIRECTS;
  if (request != nullptr) WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &no_redirects, sizeof no_redirects);
  if (request != nullptr && WinHttpSendRequest(request, nullptr, 0, nullptr, 0, 0, 0) &&
      WinHttpReceiveResponse(request, nullptr)) {
    DWORD status = 0, size = sizeof status;
    // Asked as a number, so status is the integer code, e.g. 302, not header text.
    WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, nullptr, &status, &size,
                        nullptr);
    fetched.status = static_cast<int>(status);
    wchar_t location[4096];
    DWORD location_size = sizeof location;
    if (WinHttpQueryHeaders(request, WINHTTP_QUERY_LOCATION, nullptr, location, &location_size, nullptr)) {
      // The size comes back in bytes without the terminator, so "/next" gives 10 bytes and 5
      // characters.
      fetched.location = utf8(std::wstring(location, location_size / sizeof(wchar_t)));
    }
    char sink[4096];
    DWORD read = 0;
    // The body is drained so the response is fully consumed before the handles close.
    while (WinHttpReadData(request, sink, sizeof sink, &read) && read > 0) {
    }
  } else {
    // Reports the last error of whichever step failed: open, connect, send or receive.
    fetched.error = "the service did not answer (" + std::to_string(GetLastError()) + ")";
  }
  // Closed from request to session, the reverse of opening; handles never opened are null and
  // skipped.
  for (HINTERNET handle : {request, connection, session}) {
    if (handle != nullptr) WinHttpCloseHandle(handle);
  }
  return fetched;
}

// A Location resolved against the address it came from (absolute, or a path on the same origin).
std::string resolve(const std::string& base, const std::string& location) {
  if (location.find("://") != std::string::npos) return location;
  const std::size_t origin_end = base.find('/', base.find("://") + 3);
  return base.substr(0, origin_end) + location;
}

// A filter pattern of the engine: "*" stands for any run of characters.
bool matches(std::string_view pattern, std::string_view text) {
  // An empty pattern matches only empty text; any character other than '*' must match literally.
  if (pattern.empty()) return text.empty();
  // A '*' either matches nothing (drop it) or swallows one more character (keep it); "a*c" against
  // "abbc" keeps '*' for both 'b's and then matches 'c'.
  if (pattern[0] == '*') return matches(pattern.substr(1), text) || (!text.empty() && matches(pattern, text.substr(1)));
  return !text.empty() && pattern[0] == text[0] && matches(pattern.substr(1), text.substr(1));
}

}  // namespace

WebView* current_web_view() { return the_web_view; }
Controller* current_controller() { return the_controller; }

// The web view owns the settings' initial reference and releases it in its destructor.
WebView::WebView() : settings_(new Settings()) { the_web_view = this; }

WebView::~WebView() {
  settings_->Release();
  // Clears the global only if it still points here, so destroying an older web view leaves a newer
  // one current.
  if (the_web_view == this) the_web_view = nullptr;
}

HRESULT WebView::get_Settings(ICoreWebView2Settings** settings) {
  record("ICoreWebView2::get_Settings");
  // Each caller gets its own reference to the one shared Settings, so every put shows in state().
  settings_->AddRef();
  *settings = settings_;
  return S_OK;
}

// Returns S_OK at once; the navigation runs later on the engine thread, never as user-initiated,
// and its chain is kept in navigations_ and reported as a "navigated" event.
HRESULT WebView::Navigate(LPCWSTR uri) {
  const std::string address = utf8(uri);
  record("ICoreWebView2::Navigate", {{"uri", address}});
  // The engine answers later, from its own message.
  auto self = ComPtr<WebView>::share(this);
  // The lambda holds a reference, so the web view outlives the posted task even if the shell
  // releases it first.
  post_to_engine_thread([self, address] {
    Json chain = self->navigate(address, false);
    self->navigations_.push_back(chain);
    report_event({{"event", "navigated"}, {"navigation", chain}});
  });
  return S_OK;
}

HRESULT WebView::add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                        EventRegistrationToken* token) {
  record("ICoreWebView2::add_NavigationStarting");
  return navigation_starting_.add(handler, token);
}

HRESULT WebView::get_Source(LPWSTR* uri) {
  // Empty until the first navigation ends; cancelled navigations leave it unchanged.
  if (uri == nullptr) return E_POINTER;
  *uri = co_task_copy(wide(source_));
  return S_OK;
}

HRESULT WebView::add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                             EventRegistrationToken* token) {
  record("ICoreWebView2::add_FrameNavigationStarting");
  return frame_navigation_starting_.add(handler, token);
}

HRESULT WebView::add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler, EventRegistrationToken* token) {
  record("ICoreWebView2::add_ProcessFailed");
  return process_failed_.add(handler, token);
}

HRESULT WebView::add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler* handler,
                                      EventRegistrationToken* token) {
  record("ICoreWebView2_4::add_DownloadStarting");
  return download_starting_.add(handler, token);
}

HRESULT WebView::add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* handler, EventRegistrationToken* token) {
  record("ICoreWebView2::add_ContentLoading");
  return content_loading_.add(handler, token);
}

HRESULT WebView::add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                        EventRegistrationToken* token) {
  record("ICoreWebView2::add_NewWindowRequested");
  return new_window_requested_.add(handler, token);
}

HRESULT WebView::add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                          EventRegistrationToken* token) {
  record("ICoreWebView2::add_WebResourceRequested");
  // The call is logged before the check, so rejected registrations also appear in the log.
  if (handler == nullptr || token == nullptr) return E_POINTER;
  resource_requested_.push_back(ComPtr<ICoreWebView2WebResourceRequestedEventHandler>::share(handler));
  // The token is the handler's 1-based position in the list: the first registration gets 1.
  token->value = static_cast<__int64>(resource_requested_.size());
  return S_OK;
}

HRESULT WebView::AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
  record("ICoreWebView2::AddWebResourceRequestedFilter", {{"uri", utf8(uri)}, {"context", static_cast<int>(context)}});
  // Patterns are kept as UTF-8 text for matches(); the context is logged but plays no part in
  // matching.
  filters_.push_back(utf8(uri));
  return S_OK;
}

HRESULT WebView::AddScriptToExecuteOnDocumentCreated(
    LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) {
  record("ICoreWebView2::AddScriptToExecuteOnDocumentCreated");
  document_scripts_.push_back(utf8(script));
  // The id is the 1-based count of scripts added so far, so the first script gets "1".
  const std::wstring id = std::to_wstring(document_scripts_.size());
  if (handler != nullptr) {
    auto done = ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::share(handler);
    // Posted instead of called inline, so the completion runs after this call has returned, as
    // with the engine.
    post_to_engine_thread([done, id] { done->Invoke(S_OK, id.c_str()); });
  }
  return S_OK;
}

HRESULT WebView::ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) {
  record("ICoreWebView2::ExecuteScript", {{"script", utf8(script)}});
  executed_scripts_.push_back(utf8(script));
  if (handler != nullptr) {
    auto done = ComPtr<ICoreWebView2ExecuteScriptCompletedHandler>::share(handler);
    // The script is only recorded, never run; every completion gets the JSON result "null".
    post_to_engine_thread([done] { done->Invoke(S_OK, L"null"); });
  }
  return S_OK;
}

// True if any pattern matches the whole address; with no filters nothing is filtered.
bool WebView::filtered(const std::string& uri) const {
  for (const std::string& filter : filters_) {
    if (matches(filter, uri)) return true;
  }
  return false;
}

// All hops share one navigation id; the loop stops after 20 hops, on a cancel, on a filtered
// address or on an answer that is no redirect.
Json WebView::navigate(const std::string& start, bool user_initiated) {
  const UINT64 id = next_navigation_++;
  Json chain = Json::array();
  std::string uri = start;
  bool redirected = false;
  for (int hop = 0; hop < 20; ++hop) {
    auto args = ComPtr<NavigationStartingArgs>::adopt(new NavigationStartingArgs(uri, user_initiated, redirected, id));
    navigation_starting_.raise(static_cast<ICoreWebView2*>(this),
                               static_cast<ICoreWebView2NavigationStartingEventArgs*>(args.get()));
    Json step = {{"uri", uri}, {"redirected", redirected}, {"cancelled", args->cancelled()}};
    // A cancel returns before source_ and ContentLoading, so Source keeps the previous address.
    if (args->cancelled()) {
      chain.push_back(step);
      return chain;
    }
    // A filtered address is answered by the shell's resource handlers, not the network, and is
    // never followed further.
    if (filtered(uri)) {
      step["document"] = load_document(uri);
      chain.push_back(step);
      break;
    }
    const Fetched fetched = fetch(uri);
    step["status"] = fetched.status;
    if (!fetched.error.empty()) step["error"] = fetched.error;
    chain.push_back(step);
    // Example: 302 with Location "/b" goes on to "/b"; 200, 304 without Location, or status 0
    // after an error end the chain.
    if (fetched.status < 300 || fetched.status >= 400 || fetched.location.empty()) break;
    uri = resolve(uri, fetched.location);
    redirected = true;
  }
  // Set to the last address reached, even when its fetch failed.
  source_ = uri;
  auto loading = ComPtr<ContentLoadingArgs>::adopt(new ContentLoadingArgs(id));
  content_loading_.raise(static_cast<ICoreWebView2*>(this),
                         static_cast<ICoreWebView2ContentLoadingEventArgs*>(loading.get()));
  return chain;
}

// The answer is captured only if it comes back during the call; if the shell defers, answered
// stays null and "pending" is returned.
Json WebView::load_document(const std::string& uri) {
  Json answered;
  request(uri, "GET", {}, {}, [&answered](Response* response) {
    answered = response != nullptr ? response->describe() : Json("no response");
  });
  return answered.is_null() ? Json("pending") : answered;
}

bool WebView::request(const std::string& uri, const std::string& method, std::vector<Header> headers,
                      const std::string& body, ResourceExchange::Answer on_answer) {
  std::vector<ICoreWebView2WebResourceRequestedEventHandler*> handlers;
  // Handlers see a request only when its address matches a filter; otherwise run gets an empty
  // handler list.
  if (filtered(uri)) {
    for (const auto& handler : resource_requested_) handlers.push_back(handler.get());
  }
  // Every request is marked with the document context, whatever kind of resource it is.
  return ResourceExchange::run(handlers, this, uri, method, std::move(headers), body,
                               COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT, std::move(on_answer));
}

Json WebView::new_window(const std::string& uri) {
  auto args = ComPtr<NewWindowArgs>::adopt(new NewWindowArgs(uri));
  new_window_requested_.raise(static_cast<ICoreWebView2*>(this),
                              static_cast<ICoreWebView2NewWindowRequestedEventArgs*>(args.get()));
  // Only the shell's Handled flag is reported; no window is ever created.
  return {{"handled", args->handled()}};
}

Json WebView::frame_navigate(const std::string& uri) {
  // Takes a fresh id from the same counter as top-level navigations; nothing is fetched and
  // neither source_ nor ContentLoading is touched.
  auto args = ComPtr<NavigationStartingArgs>::adopt(new NavigationStartingArgs(uri, true, false, next_navigation_++));
  frame_navigation_starting_.raise(static_cast<ICoreWebView2*>(this),
                                   static_cast<ICoreWebView2NavigationStartingEventArgs*>(args.get()));
  return {{"uri", uri}, {"cancelled", args->cancelled()}};
}

void WebView::process_failed(int kind) {
  auto args = ComPtr<ProcessFailedArgs>::adopt(new ProcessFailedArgs(kind));
  // Only the event is raised; the web view's state stays as it was.
  process_failed_.raise(static_cast<ICoreWebView2*>(this),
                        static_cast<ICoreWebView2ProcessFailedEventArgs*>(args.get()));
}

Json WebView::download(const std::string& suggested_name, const std::string& content, bool interrupted) {
  auto args = ComPtr<DownloadStartingArgs>::adopt(
      new DownloadStartingArgs(default_download_folder() + L"\\" + wide(suggested_name)));
  download_starting_.raise(static_cast<ICoreWebView2*>(this),
                           static_cast<ICoreWebView2DownloadStartingEventArgs*>(args.get()));
  Json result = {{"result_file_path", utf8(args->path())},
                 {"handled", args->handled()},
                 {"cancelled", args->cancelled()},
                 {"written", false}};
  // A cancelled download returns with written false and its operation never ends, so StateChanged
  // is not raised.
  if (args->cancelled()) return result;
  if (!interrupted) {
    // Where the shell said, over whatever is there, as the engine does: a name not made free shows
    // as an earlier download's bytes replaced.
    HANDLE file =
        CreateFileW(args->path().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    // True only if the file opened, the write succeeded and every byte was written; the file is
    // opened without sharing and truncated.
    result["written"] = file != INVALID_HANDLE_VALUE &&
                        WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
                        written == content.size();
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  }
  // Raised after the file is closed, so a handler reacting to COMPLETED finds the whole file on
  // disk.
  args->operation().end(interrupted);
  return result;
}

Json WebView::state() const {
  return {{"settings", settings_->values},         {"filters", filters_},
          {"document_scripts", document_scripts_}, {"executed_scripts", executed_scripts_},
          {"navigations", navigations_},           {"live_resource_requests", live_resource_requests()},
          {"open_deferrals", open_deferrals()},    {"content_reads", content_reads()}};
}

// The controller builds its own web view, which becomes the current one as well.
Controller::Controller(HWND parent) : parent_(parent), web_view_(ComPtr<WebView>::adopt(new WebView())) {
  the_controller = this;
}

HRESULT Controller::get_CoreWebView2(ICoreWebView2** web_view) {
  record("ICoreWebView2Controller::get_CoreWebView2");
  // The caller gets its own reference; the controller keeps the one it adopted.
  web_view_->AddRef();
  *web_view = web_view_.get();
  return S_OK;
}

HRESULT Controller::put_Bounds(RECT bounds) {
  record("ICoreWebView2Controller::put_Bounds",
         {{"left", bounds.left}, {"top", bounds.top}, {"right", bounds.right}, {"bottom", bounds.bottom}});
  // Only stored for state(); nothing is laid out.
  bounds_ = bounds;
  return S_OK;
}

HRESULT Controller::MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) {
  record("ICoreWebView2Controller::MoveFocus", {{"reason", static_cast<int>(reason)}});
  return S_OK;
}

HRESULT Controller::NotifyParentWindowPositionChanged() {
  record("ICoreWebView2Controller::NotifyParentWindowPositionChanged");
  return S_OK;
}

HRESULT Controller::Close() {
  record("ICoreWebView2Controller::Close");
  // Only marks the controller closed; later calls still succeed and are logged.
  closed_ = true;
  return S_OK;
}

HRESULT Controller::put_AllowExternalDrop(BOOL allow) {
  record("ICoreWebView2Controller4::put_AllowExternalDrop", {{"value", allow != FALSE}});
  allow_external_drop_ = allow != FALSE;
  return S_OK;
}

Json Controller::state() const {
  return {{"bounds", {bounds_.left, bounds_.top, bounds_.right, bounds_.bottom}},
          {"allow_external_drop", allow_external_drop_},
          {"closed", closed_},
          {"parent", reinterpret_cast<std::uintptr_t>(parent_)}};
}

}  // namespace mirobe::webview2_double
