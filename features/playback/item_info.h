// Steps shared by everything that looks an item up: its 19-digit id and its item-info document.
#pragma once

#include <functional>

#include "features/service/service_hosts.h"
#include "features/ui/ui_host.h"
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

// What an item-info document says about its item; every field is empty (0) when absent.
struct ItemInfo {
    Text playUrls;  // the whole play-URL list joined by ","
    int durationMs = 0;
    Text diggCount;
    Text commentCount;
    Text author;
    Text description;
};

// Where an item-info document keeps its first item's play-URL list.
inline constexpr char kPlayUrlListPath[] = "item_list[0].video.play_addr.url_list";

// Reads the item-info document's first item.
ItemInfo ReadItemInfo(JsonDoc& itemInfo);

// Shows the like and comment counts under the player. GUI thread.
void ShowItemFigures(UiHost& ui, const ItemInfo& info);

}  // namespace trelvano
