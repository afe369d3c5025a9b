// Turns a link from a list row into a URL the player can play.
#pragma once

#include <functional>

#include "features/playback/item_info.h"
#include "features/service/service_hosts.h"
#include "features/ui/ui_host.h"

namespace trelvano {

class JsonDoc;

// The item the link names, as its item-info document describes it (all empty when the request
// failed or `cancelled` answered true). Any thread but the GUI thread.
ItemInfo ResolveVideo(const ServiceHosts& hosts, const Text& link,
                      const std::function<bool()>& cancelled = {});

// Shows what a resolve found under the player: the two counts and the author. GUI thread.
void ShowResolvedVideo(UiHost& ui, const ItemInfo& info);

// The same play-URL list for the link, with no side effects: for saving an item, which is not
// playing it. `cancelled` ends the request early ("" then). The item-info document read goes to
// `itemInfo` when given.
Text FindVideoPlayUrls(const ServiceHosts& hosts, const Text& link,
                       const std::function<bool()>& cancelled = {}, JsonDoc* itemInfo = nullptr);

// The first play URL of the music, "" when none came back. No side effects. The music-info
// document read goes to `musicInfo` when given.
Text ResolveMusic(const ServiceHosts& hosts, const Text& link,
                  const std::function<bool()>& cancelled = {}, JsonDoc* musicInfo = nullptr);

}  // namespace trelvano
