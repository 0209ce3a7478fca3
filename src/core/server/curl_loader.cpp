// libcurl is loaded on the first request, not when the program starts.
//
// Linked the ordinary way, libcurl brings some twenty libraries of its own
// (TLS, Kerberos, LDAP, SSH ...) that the loader maps and relocates before
// main() runs, which costs the start window about as long as everything else
// it does before its first frame. Instead, the program links against nothing
// of libcurl: the functions below stand in for the library's own, open it on
// first use (on whichever thread sends the first request) and pass each call
// on. The code that uses libcurl includes <curl/curl.h> and calls it as usual.
//
// A function of libcurl not listed here shows up as an undefined reference
// when linking; it takes one line in QV_CURL_CALLS.

#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>

#ifndef QV_LIBCURL_SONAME
#define QV_LIBCURL_SONAME "libcurl.so.4"
#endif

// return type, name, parameters, arguments, what a call gives when libcurl cannot be loaded
#define QV_CURL_CALLS(X)                                                                                        \
    X(CURLcode, curl_global_init, (long flags), (flags), CURLE_FAILED_INIT)                                     \
    X(CURL*, curl_easy_init, (void), (), nullptr)                                                               \
    X(CURLcode, curl_easy_perform, (CURL * h), (h), CURLE_FAILED_INIT)                                          \
    X(CURL*, curl_easy_duphandle, (CURL * h), (h), nullptr)                                                     \
    X(CURLcode, curl_easy_pause, (CURL * h, int bits), (h, bits), CURLE_FAILED_INIT)                            \
    X(const char*, curl_easy_strerror, (CURLcode c), (c), "libcurl could not be loaded")                        \
    X(char*, curl_easy_escape, (CURL * h, const char* s, int n), (h, s, n), nullptr)                            \
    X(char*, curl_easy_unescape, (CURL * h, const char* s, int n, int* out), (h, s, n, out), nullptr)           \
    X(CURLSH*, curl_share_init, (void), (), nullptr)                                                            \
    X(CURLSHcode, curl_share_cleanup, (CURLSH * s), (s), CURLSHE_NOT_BUILT_IN)                                  \
    X(const char*, curl_share_strerror, (CURLSHcode c), (c), "libcurl could not be loaded")                     \
    X(CURLM*, curl_multi_init, (void), (), nullptr)                                                             \
    X(CURLMcode, curl_multi_add_handle, (CURLM * m, CURL* h), (m, h), CURLM_INTERNAL_ERROR)                     \
    X(CURLMcode, curl_multi_remove_handle, (CURLM * m, CURL* h), (m, h), CURLM_INTERNAL_ERROR)                  \
    X(CURLMcode, curl_multi_perform, (CURLM * m, int* running), (m, running), CURLM_INTERNAL_ERROR)             \
    X(CURLMcode, curl_multi_poll, (CURLM * m, struct curl_waitfd* fds, unsigned int n, int ms, int* ret),       \
      (m, fds, n, ms, ret), CURLM_INTERNAL_ERROR)                                                               \
    X(CURLMcode, curl_multi_wakeup, (CURLM * m), (m), CURLM_INTERNAL_ERROR)                                     \
    X(CURLMsg*, curl_multi_info_read, (CURLM * m, int* left), (m, left), nullptr)                               \
    X(CURLMcode, curl_multi_cleanup, (CURLM * m), (m), CURLM_INTERNAL_ERROR)                                    \
    X(const char*, curl_multi_strerror, (CURLMcode c), (c), "libcurl could not be loaded")                      \
    X(struct curl_slist*, curl_slist_append, (struct curl_slist * l, const char* s), (l, s), nullptr)           \
    X(curl_mime*, curl_mime_init, (CURL * h), (h), nullptr)                                                     \
    X(curl_mimepart*, curl_mime_addpart, (curl_mime * m), (m), nullptr)                                         \
    X(CURLcode, curl_mime_name, (curl_mimepart * p, const char* s), (p, s), CURLE_FAILED_INIT)                  \
    X(CURLcode, curl_mime_filename, (curl_mimepart * p, const char* s), (p, s), CURLE_FAILED_INIT)              \
    X(CURLcode, curl_mime_type, (curl_mimepart * p, const char* s), (p, s), CURLE_FAILED_INIT)                  \
    X(CURLcode, curl_mime_encoder, (curl_mimepart * p, const char* s), (p, s), CURLE_FAILED_INIT)               \
    X(CURLcode, curl_mime_data, (curl_mimepart * p, const char* d, size_t n), (p, d, n), CURLE_FAILED_INIT)     \
    X(CURLcode, curl_mime_filedata, (curl_mimepart * p, const char* s), (p, s), CURLE_FAILED_INIT)              \
    X(CURLcode, curl_mime_headers, (curl_mimepart * p, struct curl_slist * h, int take), (p, h, take),          \
      CURLE_FAILED_INIT)                                                                                        \
    X(char*, curl_version, (void), (), const_cast<char*>("libcurl could not be loaded"))                        \
    X(curl_version_info_data*, curl_version_info, (CURLversion v), (v), nullptr)                               \
    X(CURLU*, curl_url, (void), (), nullptr)                                                                    \
    X(CURLUcode, curl_url_get, (CURLU * u, CURLUPart what, char** part, unsigned int flags),              \
      (u, what, part, flags), CURLUE_OUT_OF_MEMORY)                                                             \
    X(CURLUcode, curl_url_set, (CURLU * u, CURLUPart what, const char* part, unsigned int flags),              \
      (u, what, part, flags), CURLUE_OUT_OF_MEMORY)

#define QV_CURL_VOID_CALLS(X)                                          \
    X(curl_global_cleanup, (void), ())                                 \
    X(curl_easy_cleanup, (CURL * h), (h))                              \
    X(curl_easy_reset, (CURL * h), (h))                                \
    X(curl_free, (void* p), (p))                                       \
    X(curl_slist_free_all, (struct curl_slist * l), (l))               \
    X(curl_mime_free, (curl_mime * m), (m))                            \
    X(curl_url_cleanup, (CURLU * u), (u))

namespace {

struct CurlApi {
#define QV_FIELD(ret, name, params, args, fail) ret(*name) params = nullptr;
#define QV_VOID_FIELD(name, params, args) void(*name) params = nullptr;
    QV_CURL_CALLS(QV_FIELD)
    QV_CURL_VOID_CALLS(QV_VOID_FIELD)
#undef QV_FIELD
#undef QV_VOID_FIELD
    CURLcode (*curl_easy_setopt)(CURL*, CURLoption, ...) = nullptr;
    CURLcode (*curl_easy_getinfo)(CURL*, CURLINFO, ...) = nullptr;
    CURLSHcode (*curl_share_setopt)(CURLSH*, CURLSHoption, ...) = nullptr;
    CURLMcode (*curl_multi_setopt)(CURLM*, CURLMoption, ...) = nullptr;
};

template <class Fn>
void bind(void* lib, Fn& slot, const char* name) {
    slot = reinterpret_cast<Fn>(::dlsym(lib, name));
}

CurlApi open_libcurl() {
    CurlApi api;
    void* lib = ::dlopen(QV_LIBCURL_SONAME, RTLD_LAZY | RTLD_LOCAL);
    if (!lib) {
        std::fprintf(stderr, "[http] %s could not be loaded: %s\n", QV_LIBCURL_SONAME, ::dlerror());
        return api;
    }
#define QV_BIND(ret, name, params, args, fail) bind(lib, api.name, #name);
#define QV_VOID_BIND(name, params, args) bind(lib, api.name, #name);
    QV_CURL_CALLS(QV_BIND)
    QV_CURL_VOID_CALLS(QV_VOID_BIND)
#undef QV_BIND
#undef QV_VOID_BIND
    bind(lib, api.curl_easy_setopt, "curl_easy_setopt");
    bind(lib, api.curl_easy_getinfo, "curl_easy_getinfo");
    bind(lib, api.curl_share_setopt, "curl_share_setopt");
    bind(lib, api.curl_multi_setopt, "curl_multi_setopt");
    return api;
}

const CurlApi& curl_api() {
    static const CurlApi api = open_libcurl();
    return api;
}

// The one value after an option, read as the type its number says: long,
// pointer, function pointer, curl_off_t or blob pointer.
template <class Ret, class Handle, class Option>
Ret pass_option(Ret (*fn)(Handle*, Option, ...), Ret fail, Handle* h, Option opt, va_list ap) {
    if (!fn) return fail;
    const long kind = static_cast<long>(opt) / 10000;
    switch (kind) {
        case 0:
            return fn(h, opt, va_arg(ap, long));
        case 2:
            return fn(h, opt, va_arg(ap, void (*)()));
        case 3:
            return fn(h, opt, va_arg(ap, curl_off_t));
        default:
            return fn(h, opt, va_arg(ap, void*));
    }
}

}  // namespace

extern "C" {

#define QV_TRAMPOLINE(ret, name, params, args, fail) \
    ret name params {                                \
        auto fn = curl_api().name;                   \
        return fn ? fn args : (fail);                \
    }
#define QV_VOID_TRAMPOLINE(name, params, args) \
    void name params {                         \
        if (auto fn = curl_api().name) fn args;  \
    }
QV_CURL_CALLS(QV_TRAMPOLINE)
QV_CURL_VOID_CALLS(QV_VOID_TRAMPOLINE)
#undef QV_TRAMPOLINE
#undef QV_VOID_TRAMPOLINE

CURLcode curl_easy_setopt(CURL* h, CURLoption opt, ...) {
    va_list ap;
    va_start(ap, opt);
    const CURLcode rc = pass_option(curl_api().curl_easy_setopt, CURLE_FAILED_INIT, h, opt, ap);
    va_end(ap);
    return rc;
}

CURLMcode curl_multi_setopt(CURLM* m, CURLMoption opt, ...) {
    va_list ap;
    va_start(ap, opt);
    const CURLMcode rc = pass_option(curl_api().curl_multi_setopt, CURLM_INTERNAL_ERROR, m, opt, ap);
    va_end(ap);
    return rc;
}

// Every information item is fetched into a pointer.
CURLcode curl_easy_getinfo(CURL* h, CURLINFO info, ...) {
    auto fn = curl_api().curl_easy_getinfo;
    if (!fn) return CURLE_FAILED_INIT;
    va_list ap;
    va_start(ap, info);
    void* out = va_arg(ap, void*);
    va_end(ap);
    return fn(h, info, out);
}

// Sharing options take a long (what to share), a lock function or user data.
CURLSHcode curl_share_setopt(CURLSH* s, CURLSHoption opt, ...) {
    auto fn = curl_api().curl_share_setopt;
    if (!fn) return CURLSHE_NOT_BUILT_IN;
    va_list ap;
    va_start(ap, opt);
    CURLSHcode rc;
    switch (opt) {
        case CURLSHOPT_SHARE:
        case CURLSHOPT_UNSHARE:
            rc = fn(s, opt, va_arg(ap, long));
            break;
        case CURLSHOPT_LOCKFUNC:
        case CURLSHOPT_UNLOCKFUNC:
            rc = fn(s, opt, va_arg(ap, void (*)()));
            break;
        default:
            rc = fn(s, opt, va_arg(ap, void*));
            break;
    }
    va_end(ap);
    return rc;
}

}  // extern "C"
