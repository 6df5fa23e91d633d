// The engine's side of a resource request: the request the shell reads, the response it makes,
// the deferral with which it answers later.
#pragma once

#include "double.h"

namespace mirobe::webview2_double {

struct Header {
  std::string name, value;
};

class Deferral final : public Object<UnimplementedICoreWebView2Deferral> {
 public:
  explicit Deferral(std::function<void()> on_complete);
  HRESULT STDMETHODCALLTYPE Complete() override;
  bool completed() const { return completed_; }

 private:
  std::function<void()> on_complete_;
  bool completed_ = false;
};

class Response final : public Object<UnimplementedICoreWebView2WebResourceResponse> {
 public:
  Response(IStream* content, int status, std::wstring reason, std::wstring headers);
  HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) override;
  HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reason) override;
  // What the test is told: status, reason, headers as the shell wrote them, the body.
  Json describe() const;

 private:
  ComPtr<IStream> content_;
  int status_;
  std::wstring reason_;
  std::wstring headers_;
};

class ResourceRequest;

// Requests the engine has handed the shell that are still alive (referenced by anyone), and
// deferrals taken and not completed: a request the shell holds forever stays in both.
int live_resource_requests();
int open_deferrals();
// How often a request's body was asked for, over the whole run.
int content_reads();

// Raises WebResourceRequested on the handlers; `on_answer` gets the response (or null) once the
// shell has answered, at once or after its deferral completes. Gives whether it answered at once.
class ResourceExchange {
 public:
  using Answer = std::function<void(Response*)>;
  static bool run(const std::vector<ICoreWebView2WebResourceRequestedEventHandler*>& handlers, ICoreWebView2* sender,
                  std::string uri, std::string method, std::vector<Header> headers, std::string body,
                  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context, Answer on_answer);
};

}  // namespace mirobe::webview2_double
