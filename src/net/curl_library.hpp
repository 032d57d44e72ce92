// libcurl, opened the first time a request or an address needs it rather than
// when the program starts: the library and the dozens it brings (TLS, LDAP, SSH,
// IDN…) would otherwise be loaded and bound before the first window, and most
// sessions make their first request well after it.
#pragma once
#include <curl/curl.h>

#include <expected>
#include <string>

namespace corvane::net::curl {

// The functions of libcurl the core calls.
struct Library {
  CURLcode (*global_init)(long flags);
  CURL* (*easy_init)();
  CURLcode (*easy_setopt)(CURL* handle, CURLoption option, ...);
  CURLcode (*easy_perform)(CURL* handle);
  CURLcode (*easy_getinfo)(CURL* handle, CURLINFO info, ...);
  void (*easy_cleanup)(CURL* handle);
  const char* (*easy_strerror)(CURLcode code);
  curl_slist* (*slist_append)(curl_slist* list, const char* line);
  void (*slist_free_all)(curl_slist* list);
  curl_mime* (*mime_init)(CURL* handle);
  curl_mimepart* (*mime_addpart)(curl_mime* mime);
  CURLcode (*mime_name)(curl_mimepart* part, const char* name);
  CURLcode (*mime_data)(curl_mimepart* part, const char* data, size_t size);
  CURLcode (*mime_filename)(curl_mimepart* part, const char* name);
  CURLcode (*mime_type)(curl_mimepart* part, const char* type);
  void (*mime_free)(curl_mime* mime);
  CURLU* (*url)();
  CURLUcode (*url_set)(CURLU* url, CURLUPart part, const char* content, unsigned int flags);
  CURLUcode (*url_get)(const CURLU* url, CURLUPart part, char** content, unsigned int flags);
  void (*url_cleanup)(CURLU* url);
  void (*free)(void* p);
};

// The library, opened and initialised once per process (safe from any thread);
// the error says why it could not be opened.
std::expected<const Library*, std::string> library();

}  // namespace corvane::net::curl
