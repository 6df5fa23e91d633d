/*
 * Plays the engine's side of a web resource request. ResourceExchange::run builds a request, wraps
 * it in event arguments and invokes each handler. It answers at once, unless a handler took a
 * deferral it has not completed; then the answer waits until Deferral::Complete calls back into
 * the arguments. File-level counters of live arguments, open deferrals and body reads are exposed
 * to the test. Response::describe turns the shell's response into JSON with a base64 body.
 */
#include "resources.h"

#include <shlwapi.h>

namespace mirobe::webview2_double {
namespace {

// Rises in RequestedArgs' constructor and falls in its destructor, so it counts arguments still
// referenced.
int live_requests = 0;
// Rises for each Deferral made and falls on its first successful Complete.
int deferrals_open = 0;
// Counts every get_Content call, even for an empty body.
int contents_read = 0;

// Walks its own copy of the headers; at_ runs from 0 up to the header count and never past it.
class HeadersIterator final : public Object<UnimplementedICoreWebView2HttpHeadersCollectionIterator> {
 public:
  explicit HeadersIterator(std::vector<Header> headers) : headers_(std::move(headers)) {}
  HRESULT STDMETHODCALLTYPE GetCurrentHeader(LPWSTR* name, LPWSTR* value) override {
    // Past the end it fails and leaves both out-parameters untouched.
    if (at_ >= headers_.size()) return E_INVALIDARG;
    *name = co_task_copy(wide(headers_[at_].name));
    *value = co_task_copy(wide(headers_[at_].value));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_HasCurrentHeader(BOOL* has) override {
    *has = at_ < headers_.size();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveNext(BOOL* has_next) override {
    // With two headers: the first MoveNext gives true (at 1), the second false (at 2), and later
    // calls stay at 2 and false.
    if (at_ < headers_.size()) ++at_;
    *has_next = at_ < headers_.size();
    return S_OK;
  }

 private:
  std::vector<Header> headers_;
  std::size_t at_ = 0;
};

class RequestHeaders final : public Object<UnimplementedICoreWebView2HttpRequestHeaders> {
 public:
  explicit RequestHeaders(std::vector<Header> headers) : headers_(std::move(headers)) {}
  HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator** iterator) override {
    // Each call gets a fresh iterator at the start, with its own copy of the headers.
    record("ICoreWebView2HttpRequestHeaders::GetIterator");
    *iterator = new HeadersIterator(headers_);
    return S_OK;
  }

 private:
  std::vector<Header> headers_;
};

class ResourceRequestObject final : public Object<UnimplementedICoreWebView2WebResourceRequest> {
 public:
  ResourceRequestObject(std::string uri, std::string method, std::vector<Header> headers, std::string body)
      : uri_(std::move(uri)), method_(std::move(method)), headers_(std::move(headers)), body_(std::move(body)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = co_task_copy(wide(uri_));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override {
    *method = co_task_copy(wide(method_));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override {
    // An empty body gives a null stream; otherwise a new memory stream over a copy of the body.
    ++contents_read;
    *content = body_.empty()
                   ? nullptr
                   : SHCreateMemStream(reinterpret_cast<const BYTE*>(body_.data()), static_cast<UINT>(body_.size()));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** headers) override {
    *headers = new RequestHeaders(headers_);
    return S_OK;
  }

 private:
  std::string uri_, method_;
  std::vector<Header> headers_;
  std::string body_;
};

// Holds the request, its context, the shell's response and any deferral, and hands the response to
// on_answer_ once.
class RequestedArgs final : public Object<UnimplementedICoreWebView2WebResourceRequestedEventArgs> {
 public:
  RequestedArgs(ICoreWebView2WebResourceRequest* request, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
                ResourceExchange::Answer on_answer)
      : request_(ComPtr<ICoreWebView2WebResourceRequest>::adopt(request)),
        context_(context),
        on_answer_(std::move(on_answer)) {
    ++live_requests;
  }
  ~RequestedArgs() override { --live_requests; }
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
    // The out-parameter carries its own reference, so the caller must release it.
    request_->AddRef();
    *request = request_.get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
    record("ICoreWebView2WebResourceRequestedEventArgs::put_Response");
    // The response must be one this double made, since it is cast to Response. A later
    // put_Response replaces an earlier one.
    response_ = ComPtr<Response>::share(static_cast<Response*>(response));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override {
    *context = context_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
    record("ICoreWebView2WebResourceRequestedEventArgs::GetDeferral");
    // The deferral's callback holds a reference to these arguments. They stay alive, and counted
    // in live_requests, until the deferral completes or is dropped.
    auto self = ComPtr<RequestedArgs>::share(this);
    deferral_ = ComPtr<Deferral>::adopt(new Deferral([self] { self->answer(); }));
    // One reference is kept in deferral_ and one goes to the caller through the out-parameter.
    deferral_->AddRef();
    *deferral = deferral_.get();
    return S_OK;
  }
  // True only when a deferral was taken and has not been completed.
  bool deferred() const { return deferral_ && !deferral_->completed(); }
  void answer() {
    // Exchanging with null runs the callback at most once, whether run answers at once or the
    // deferral completes later. The response is null if the shell never put one.
    if (on_answer_) std::exchange(on_answer_, nullptr)(response_.get());
  }

 private:
  ComPtr<ICoreWebView2WebResourceRequest> request_;
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context_;
  ResourceExchange::Answer on_answer_;
  ComPtr<Response> response_;
  ComPtr<Deferral> deferral_;
};

// Seeks to the start first, so describing the same response twice reads the whole body both times.
// It reads in 64 KiB chunks until a read fails or returns nothing.
std::string read_all(IStream* stream) {
  std::string bytes;
  if (stream == nullptr) return bytes;
  LARGE_INTEGER start{};
  stream->Seek(start, STREAM_SEEK_SET, nullptr);
  char buffer[65536];
  ULONG got = 0;
  while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &got)) && got > 0) bytes.append(buffer, got);
  return bytes;
}

// Standard alphabet with '=' padding. For example, "Ma" packs to 0x4D6100 and gives "TWE=", while
// "M" gives "TQ==".
std::string base64(const std::string& bytes) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    for (int shift : {18, 12, 6, 0}) out.push_back(kAlphabet[(v >> shift) & 63]);
  }
  // One or two bytes remain; missing bytes count as zero, and their places are padded with '='.
  if (i < bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

}  // namespace

int live_resource_requests() { return live_requests; }
int open_deferrals() { return deferrals_open; }
int content_reads() { return contents_read; }

Deferral::Deferral(std::function<void()> on_complete) : on_complete_(std::move(on_complete)) { ++deferrals_open; }

HRESULT Deferral::Complete() {
  record("ICoreWebView2Deferral::Complete");
  // A second call is recorded but returns E_FAIL and changes no count.
  if (completed_) return E_FAIL;  // the engine refuses a second completion
  completed_ = true;
  --deferrals_open;
  // The callback is dropped after it runs, which releases the reference to the arguments it held.
  if (on_complete_) std::exchange(on_complete_, nullptr)();
  return S_OK;
}

Response::Response(IStream* content, int status, std::wstring reason, std::wstring headers)
    : content_(ComPtr<IStream>::share(content)),
      status_(status),
      reason_(std::move(reason)),
      headers_(std::move(headers)) {}

HRESULT Response::get_StatusCode(int* status) {
  *status = status_;
  return S_OK;
}

HRESULT Response::get_ReasonPhrase(LPWSTR* reason) {
  *reason = co_task_copy(reason_);
  return S_OK;
}

// Splits the headers at CRLF and keeps each line that has a colon as a name and value pair, with
// leading spaces cut from the value. For example, "A: 1\r\nB:2" gives [["A","1"],["B","2"]], and
// "C:" gives an empty value.
Json Response::describe() const {
  Json headers = Json::array();
  const std::string text = utf8(headers_);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    const std::size_t colon = line.find(':');
    if (colon != std::string::npos) {
      const std::size_t value = line.find_first_not_of(' ', colon + 1);
      headers.push_back({line.substr(0, colon), value == std::string::npos ? "" : line.substr(value)});
    }
    // On the last line end equals the size, so start goes past it and the loop ends; a trailing
    // CRLF adds no pair.
    start = end + 2;
  }
  return {{"status", status_},
          {"reason", utf8(reason_)},
          {"headers", headers},
          {"body_base64", base64(read_all(content_.get()))}};
}

bool ResourceExchange::run(const std::vector<ICoreWebView2WebResourceRequestedEventHandler*>& handlers,
                           ICoreWebView2* sender, std::string uri, std::string method, std::vector<Header> headers,
                           std::string body, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context, Answer on_answer) {
  // The new request's first reference is taken over by the arguments below.
  auto* request = new ResourceRequestObject(std::move(uri), std::move(method), std::move(headers), std::move(body));
  auto args = ComPtr<RequestedArgs>::adopt(new RequestedArgs(request, context, std::move(on_answer)));
  // Every handler sees the same arguments, in the vector's order.
  for (auto* handler : handlers) handler->Invoke(sender, args.get());
  if (args->deferred()) return false;
  // No open deferral, so the shell's answer, or null, goes out now. When run returns, its
  // reference to the arguments is released and live_requests falls unless the shell kept one.
  args->answer();
  return true;
}

}  // namespace mirobe::webview2_double
