// The share-link page's two buttons: play one short link now, or add many to the custom list.
#pragma once

#include "features/service_hosts.h"
#include "features/ui_host.h"

namespace trelvano {

// 按钮2 "单个播放": resolves the short link in 编辑框2 and plays its video at once.
void PlayShareLink(UiHost& ui, const ServiceHosts& hosts);

// 按钮3 "批量添加": resolves every line of 编辑框2 into a row of 超级列表框2.
void BatchAddShareLinks(UiHost& ui, const ServiceHosts& hosts);

}  // namespace trelvano
