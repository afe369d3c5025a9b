// Fills the four billboard lists from the service's creator-platform billboard endpoint.
#pragma once

#include <optional>
#include <vector>

#include "features/lists/load_generations.h"
#include "features/service/service_hosts.h"
#include "features/ui/ui_host.h"

namespace trelvano {

enum class Billboard { HotTopics, RisingTopics, Videos, HotSongs };

class BillboardHistory;

// The list a billboard fills.
ListControl BillboardList(Billboard billboard);

// One row per entry of a billboard answer (UTF-8), in the answer's order, each cell in its
// column; nothing when the answer holds no billboard.
std::optional<std::vector<ListRow>> BillboardRows(Billboard billboard, const Text& answer);

// Appends one row per billboard entry to the billboard's list; a failed request or an answer
// without entries adds nothing. The rows go to the window a few hundred at a time. With a
// ticket, the load asks it before the request and, on the window's side, before every step of
// rows, and adds nothing more once a newer load has superseded it. A load whose rows all
// reached the list is handed to `history` when there is one.
void LoadBillboard(UiHost& ui, const ServiceHosts& hosts, Billboard billboard,
                   LoadGenerations::Ticket& ticket, BillboardHistory* history = nullptr);
void LoadBillboard(UiHost& ui, const ServiceHosts& hosts, Billboard billboard);

// The four loads in their fixed order: hot topics, rising topics, videos, hot songs. Stops
// early when the window is closing or the ticket's load is superseded.
void LoadAllBillboards(UiHost& ui, const ServiceHosts& hosts, LoadGenerations::Ticket& ticket,
                       BillboardHistory* history = nullptr);
void LoadAllBillboards(UiHost& ui, const ServiceHosts& hosts);

}  // namespace trelvano
