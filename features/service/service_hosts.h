// The service's host names: settings of the implementation, kept in one place.
#pragma once

#include <memory>

#include "features/service/service_cookie.h"
#include "text/text_types.h"

namespace trelvano {

// Each host may carry a port ("127.0.0.1:8443"); tests point all of them at a loopback double.
struct ServiceHosts {
    Text creatorHost = "creator.douyin.com";   // billboards
    Text webApiHost = "www.iesdouyin.com";     // item info
    Text sharePageHost = "www.iesdouyin.com";  // music info, user posts
    Text shortLinkHost = "v.douyin.com";       // short share links
    Text webHost = "www.douyin.com";           // public video pages
    // The person's own cookie, sent only as ServiceCookieFor allows; empty unless one was set.
    std::shared_ptr<ServiceCookie> cookie = std::make_shared<ServiceCookie>();
};

}  // namespace trelvano
