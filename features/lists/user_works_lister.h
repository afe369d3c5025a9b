// Lists every work of one user, page by page, into kUserWorksList.
#pragma once

#include <functional>

#include "features/service/service_hosts.h"
#include "features/ui/ui_host.h"

namespace trelvano {

// The most pages one listing asks for: 10,000 pages of 20 works hold a user with 200,000 works,
// twice the most prolific accounts, and keep a service that never stops claiming more pages
// from keeping the listing going for ever.
inline constexpr int kUserWorksPageLimit = 10000;

// Whose works a listing shows.
struct ListedUser {
    Text secUid;
    Text nickname;
};

// "用户全部作品": reads the home-page address in kShareLinkEdit, fills kUserWorksList, tells how
// many works were listed and answers whose works they are. Paging ends when an answer claims no
// more pages, brings no entries, or names a cursor already asked for (so a service that cycles
// through cursors cannot keep it going), and after `pageLimit` pages. It makes requests: the
// window runs it on a background thread; `cancelled` answering true (a newer listing) stops the
// page in flight, the paging and the closing message. `found` hears whose works they are as soon
// as the first page has told, before any row is added and before the closing message.
ListedUser ListUserWorks(UiHost& ui, const ServiceHosts& hosts, int pageLimit = kUserWorksPageLimit,
                         const std::function<bool()>& cancelled = {},
                         const std::function<void(const ListedUser&)>& found = {});

}  // namespace trelvano
