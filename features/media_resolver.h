// Turns a link from a list row into a URL the player can play.
#pragma once

#include <functional>

#include "features/service_hosts.h"
#include "features/ui_host.h"

namespace trelvano {

class JsonDoc;

// The item's whole play-URL list joined by ",", "" when none came back. Every call also sets
// CurrentDuration, CurrentDiggCount, CurrentCommentCount and CurrentDescription and shows the
// counts and the author under the player.
Text ResolveVideo(UiHost& ui, const ServiceHosts& hosts, const Text& link);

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
