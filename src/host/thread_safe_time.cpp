// gmtime and localtime with one result per thread.
//
// The web server formats its Date and Last-Modified headers with gmtime() on
// every worker thread at once; the C library's versions share one result, so
// concurrent replies could carry each other's times. Defined in the host and
// exported from it, these take the place of the C library's for every library
// the host loads.
#include <ctime>

extern "C" struct tm *gmtime(const time_t *t) {
    thread_local struct tm result;
    return gmtime_r(t, &result);
}

extern "C" struct tm *localtime(const time_t *t) {
    thread_local struct tm result;
    return localtime_r(t, &result);
}
