/*
 * Converts between the engine's resource requests and responses and the shell's SchemeRequest and
 * SchemeResponse. read_request copies the address, method and headers at once. It leaves the body
 * to a read_body function that reads the content stream only when called, within the caller's
 * bound. make_response builds the engine's response from a SchemeResponse: a bodiless 403 for a
 * network error, otherwise the body from memory, the status with its phrase and the header block.
 */
#include "platform/webview2/web_resources.h"

#include <shlwapi.h>

#include "platform/base/wide_win.h"

namespace mirobe::platform::webview2 {
namespace {

// ASCII only: bytes outside A to Z, UTF-8 bytes included, pass unchanged.
std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Page-call bodies are already in memory; the bound keeps a hostile page in check.
std::string read_stream(IStream& stream, std::size_t limit) {
  std::string body;
  char buffer[4096];
  ULONG got = 0;
  // The size is checked before each read, so the result can run past limit by up to one buffer:
  // with limit 0, one read of up to 4096 bytes still happens. A failed read or a read of zero
  // bytes also ends the loop.
  while (body.size() <= limit && SUCCEEDED(stream.Read(buffer, sizeof buffer, &got)) && got > 0) {
    body.append(buffer, got);
  }
  return body;
}

// Statuses not listed here, such as 302, get an empty phrase.
const char* reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      return "";
  }
}

}  // namespace

SchemeRequest read_request(ICoreWebView2WebResourceRequest& request) {
  SchemeRequest read;
  CoTaskString text;
  if (SUCCEEDED(request.get_Uri(text.put()))) read.uri = to_utf8(text.view());
  if (SUCCEEDED(request.get_Method(text.put()))) read.method = to_utf8(text.view());
  ComPtr<ICoreWebView2HttpRequestHeaders> headers;
  ComPtr<ICoreWebView2HttpHeadersCollectionIterator> iterator;
  if (SUCCEEDED(request.get_Headers(headers.put())) && headers && SUCCEEDED(headers->GetIterator(iterator.put())) &&
      iterator) {
    BOOL has_current = FALSE;
    while (SUCCEEDED(iterator->get_HasCurrentHeader(&has_current)) && has_current) {
      CoTaskString name, value;
      if (SUCCEEDED(iterator->GetCurrentHeader(name.put(), value.put()))) {
        // Names are lower-cased so lookups ignore case; when a name repeats, the later value
        // replaces the earlier one.
        read.headers[lower(to_utf8(name.view()))] = to_utf8(value.view());
      }
      BOOL has_next = FALSE;
      // A failed move or the last header ends the loop; the header read just before is kept.
      if (FAILED(iterator->MoveNext(&has_next)) || !has_next) break;
    }
  }
  // The captured ComPtr keeps the request reachable after read_request returns, so the body is
  // read only if read_body is called. A missing or unreadable content stream gives an empty body.
  read.read_body = [held = ComPtr<ICoreWebView2WebResourceRequest>::share(&request)](std::size_t limit) {
    ComPtr<IStream> content;
    if (FAILED(held->get_Content(content.put())) || !content) return std::string();
    return read_stream(*content, limit);
  };
  return read;
}

Result<ComPtr<ICoreWebView2WebResourceResponse>> make_response(ICoreWebView2Environment& environment,
                                                               const SchemeResponse& response) {
  // The engine has no way to fail a request it handed over; an empty refusal without any
  // cross-origin header is, to the calling page, a failed fetch that tells it nothing.
  if (response.network_error) {
    ComPtr<ICoreWebView2WebResourceResponse> refused;
    const HRESULT result =
        environment.CreateWebResourceResponse(nullptr, 403, L"Forbidden", L"Cache-Control: no-store", refused.put());
    if (FAILED(result) || !refused) return make_error("the engine made no response: " + describe_hresult(result));
    return refused;
  }
  auto content =
      ComPtr<IStream>::adopt(SHCreateMemStream(response.body.data(), static_cast<UINT>(response.body.size())));
  if (!content) return make_error("no memory for the response's body");
  // Each header ends with CRLF, Content-Type first: content type text/plain and header x with
  // value 1 give "Content-Type: text/plain\r\nx: 1\r\n".
  std::string headers;
  if (!response.content_type.empty()) headers += "Content-Type: " + response.content_type + "\r\n";
  for (const auto& [name, value] : response.headers) headers += name + ": " + value + "\r\n";
  ComPtr<ICoreWebView2WebResourceResponse> made;
  const HRESULT result = environment.CreateWebResourceResponse(content.get(), response.status,
                                                               to_wide(reason_phrase(response.status)).c_str(),
                                                               to_wide(headers).c_str(), made.put());
  if (FAILED(result) || !made) return make_error("the engine made no response: " + describe_hresult(result));
  return made;
}

}  // namespace mirobe::platform::webview2
