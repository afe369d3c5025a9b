// The person's own cookie for the service, and the one rule for where it goes: to the service's
// own hosts, over https, and nowhere else.
#pragma once

#include <mutex>

#include "text/text_types.h"

namespace trelvano {

struct HttpRequestOptions;
struct ServiceHosts;

// Shared by every copy of the hosts it was made with, so a cookie pasted in the window reaches
// the loads and saves that run later. Never written to a log.
class ServiceCookie {
  public:
    // Keeps `cookie` cleaned by CleanCookie ("" forgets it).
    void Set(const Text& cookie);
    Text Get() const;

  private:
    mutable std::mutex mutex_;
    Text value_;
};

// A pasted cookie made fit for one header line: a leading "Cookie:" and surrounding blanks go,
// and so does every control character (a line break would start a header of its own).
Text CleanCookie(const Text& pasted);

// The cookie to send with a request for `url`: the hosts' cookie when the URL is https and its
// host and port are those of one of the service's host names; "" otherwise.
Text ServiceCookieFor(const ServiceHosts& hosts, const Text& url);

// Sends the cookie ServiceCookieFor answers with the request, kept in `slot` (which must outlive
// the request); leaves the options untouched when there is none. The engines send it as a header
// line of the request alone, which libcurl leaves out of a hop to another host, port or scheme.
void AddServiceCookie(const ServiceHosts& hosts, const Text& url, HttpRequestOptions& options,
                      Text& slot);

}  // namespace trelvano
