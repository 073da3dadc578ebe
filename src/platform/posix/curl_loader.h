// libcurl, loaded with dlopen on the first HTTP request so that runs without network
// traffic (module dispatch with a valid session) load no network library at all.
#pragma once

// The bitmask protocol options are deprecated but are the fallback for libcurl before 7.85.
#define CURL_DISABLE_DEPRECATION
#include <curl/curl.h>

#include "util/error.h"

namespace platform::http {

// The few libcurl functions the client uses, resolved once.
struct CurlApi {
  CURL* (*easy_init)();
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_perform)(CURL*);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  void (*easy_cleanup)(CURL*);
  void (*easy_reset)(CURL*);
  const char* (*easy_strerror)(CURLcode);
  curl_slist* (*slist_append)(curl_slist*, const char*);
  void (*slist_free_all)(curl_slist*);
  // The URL interface, for resolving a redirect's target as the transfer itself would.
  CURLU* (*url)();
  CURLUcode (*url_set)(CURLU*, CURLUPart, const char*, unsigned int);
  CURLUcode (*url_get)(CURLU*, CURLUPart, char**, unsigned int);
  void (*url_cleanup)(CURLU*);
  void (*free)(void*);
};

// The loaded library, initialised; the same result on every call. Fails with
// "vantrel: cannot load libcurl: <reason>".
util::Result<const CurlApi*> LoadCurl();

}  // namespace platform::http
