// Lists every work of one user, page by page, into 超级列表框3.
#pragma once

#include "features/service_hosts.h"
#include "features/ui_host.h"

namespace trelvano {

// 按钮4 "用户全部作品": reads the home-page address in 编辑框2, keeps the user's sec_uid and
// nickname in the process-wide slots, fills 超级列表框3 and tells how many works were listed.
void ListUserWorks(UiHost& ui, const ServiceHosts& hosts);

}  // namespace trelvano
