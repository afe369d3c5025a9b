// The share-link page's two buttons: play one short link now, or add many to the custom list.
#pragma once

#include <functional>

#include "features/service/service_hosts.h"
#include "features/ui/ui_host.h"

namespace trelvano {

// Both make requests: the window runs them on a background thread, where the UiHost calls reach
// the window as queued calls. `cancelled` answering true stops the request in flight and the
// rest of the job.

// "单个播放": resolves the short link in kShareLinkEdit and plays its video at once.
void PlayShareLink(UiHost& ui, const ServiceHosts& hosts,
                   const std::function<bool()>& cancelled = {});

// "批量添加": resolves every line of kShareLinkEdit into a row of kCustomList.
void BatchAddShareLinks(UiHost& ui, const ServiceHosts& hosts,
                        const std::function<bool()>& cancelled = {});

// The one place where a resolved share link becomes a row of kCustomList: numbered after the
// rows already there, with the item's share title and the link's redirect target.
void AppendCustomListRow(UiHost& ui, const Text& title, const Text& link);

}  // namespace trelvano
