// The double's web view with its settings and controller, and the engine's behaviour the tests
// drive: navigations (with the service's redirects), resource requests, new-window requests.
#pragma once

#include <vector>

#include "double.h"
#include "resources.h"

namespace mirobe::webview2_double {

class Settings final : public Object<UnimplementedICoreWebView2Settings6> {
 public:
  Json values = Json::object();
#define MIROBE_DOUBLE_SETTING(name)                                           \
  HRESULT STDMETHODCALLTYPE put_##name(BOOL value) override {                 \
    record("ICoreWebView2Settings::put_" #name, {{"value", value != FALSE}}); \
    values[#name] = value != FALSE;                                           \
    return S_OK;                                                              \
  }
  MIROBE_DOUBLE_SETTING(AreDevToolsEnabled)
  MIROBE_DOUBLE_SETTING(IsZoomControlEnabled)
  MIROBE_DOUBLE_SETTING(IsStatusBarEnabled)
  MIROBE_DOUBLE_SETTING(IsScriptEnabled)
  MIROBE_DOUBLE_SETTING(AreDefaultContextMenusEnabled)
  MIROBE_DOUBLE_SETTING(AreBrowserAcceleratorKeysEnabled)
  MIROBE_DOUBLE_SETTING(IsGeneralAutofillEnabled)
  MIROBE_DOUBLE_SETTING(IsPinchZoomEnabled)
  MIROBE_DOUBLE_SETTING(IsSwipeNavigationEnabled)
#undef MIROBE_DOUBLE_SETTING
};

class WebView final : public Object<UnimplementedICoreWebView2_4> {
 public:
  WebView();
  ~WebView() override;

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override;
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override;
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                   EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override;
  HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                        EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                              EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler* handler,
                                                 EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* handler,
                                               EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                   EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                                     EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri,
                                                          COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override;
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override;
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) override;

  // A top-level navigation as the engine runs it: NavigationStarting for the address and for
  // each redirect the service answers; the document loads unless the shell cancelled.
  Json navigate(const std::string& uri, bool user_initiated);
  // A resource request of a page; `on_answer` gets the shell's answer (see ResourceExchange).
  bool request(const std::string& uri, const std::string& method, std::vector<Header> headers, const std::string& body,
               ResourceExchange::Answer on_answer);
  Json new_window(const std::string& uri);
  // A frame of the page starts a navigation: FrameNavigationStarting, and whether it was cancelled.
  Json frame_navigate(const std::string& uri);
  // The engine lost one of its processes of this kind (COREWEBVIEW2_PROCESS_FAILED_KIND).
  void process_failed(int kind);
  // A response of the page is a download: DownloadStarting with the engine's default path (the
  // Downloads folder and the server's name), then, unless cancelled, the bytes are written where
  // the shell said (over what is there) and the download completes, or, `interrupted`, nothing is
  // written and the download is interrupted for want of disk space.
  Json download(const std::string& suggested_name, const std::string& content, bool interrupted);
  Json state() const;

 private:
  bool filtered(const std::string& uri) const;
  Json load_document(const std::string& uri);

  Settings* settings_;
  Handlers<ICoreWebView2NavigationStartingEventHandler> navigation_starting_;
  Handlers<ICoreWebView2ContentLoadingEventHandler> content_loading_;
  Handlers<ICoreWebView2NavigationStartingEventHandler> frame_navigation_starting_;
  Handlers<ICoreWebView2ProcessFailedEventHandler> process_failed_;
  Handlers<ICoreWebView2DownloadStartingEventHandler> download_starting_;
  std::string source_;  // the committed top document's address
  Handlers<ICoreWebView2NewWindowRequestedEventHandler> new_window_requested_;
  std::vector<ComPtr<ICoreWebView2WebResourceRequestedEventHandler>> resource_requested_;
  std::vector<std::string> filters_;
  std::vector<std::string> document_scripts_;
  std::vector<std::string> executed_scripts_;
  Json navigations_ = Json::array();  // those the shell asked for with Navigate
  UINT64 next_navigation_ = 1;
};

class Controller final : public Object<UnimplementedICoreWebView2Controller4> {
 public:
  explicit Controller(HWND parent);
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** web_view) override;
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override;
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override;
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override;
  HRESULT STDMETHODCALLTYPE Close() override;
  HRESULT STDMETHODCALLTYPE put_AllowExternalDrop(BOOL allow) override;
  Json state() const;

 private:
  HWND parent_;
  ComPtr<WebView> web_view_;
  RECT bounds_{};
  bool allow_external_drop_ = true;
  bool closed_ = false;
};

Controller* current_controller();

}  // namespace mirobe::webview2_double
