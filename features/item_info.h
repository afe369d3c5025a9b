// Steps shared by everything that looks an item up: its 19-digit id and its item-info document.
#pragma once

#include <functional>

#include "features/service_hosts.h"
#include "features/ui_host.h"
#include "text/text_types.h"

namespace trelvano {

class JsonDoc;

// Capture group 1 of the first "(\d{19})" match in the link; "" when there is none.
Text FindItemId(const Text& link);

// GETs "https://<host><pathAndQuery><itemId>" with the WinInet engine (GET, no extra header
// lines but the person's cookie for the `hosts`) and answers the UTF-8 body as GBK text; "" when
// the request failed or `cancelled` answered true while it ran.
Text FetchServiceDocument(const ServiceHosts& hosts, const Text& host, const Text& pathAndQuery,
                          const Text& itemId, const std::function<bool()>& cancelled = {});

// The item-info document of one item, from the web API host.
Text FetchItemInfo(const ServiceHosts& hosts, const Text& itemId,
                   const std::function<bool()>& cancelled = {});

// Keeps the item's length, like count and comment count of an item-info document in the
// process-wide slots and shows the two counts under the player (empty when absent).
void StoreItemFigures(UiHost& ui, JsonDoc& itemInfo);

}  // namespace trelvano
