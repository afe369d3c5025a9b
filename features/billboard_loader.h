// Fills the four billboard lists from the service's creator-platform billboard endpoint.
#pragma once

#include "features/load_generations.h"
#include "features/service_hosts.h"
#include "features/ui_host.h"

namespace trelvano {

enum class Billboard { HotTopics, RisingTopics, Videos, HotSongs };

// Appends one row per billboard entry to the billboard's list; a failed request or an answer
// without entries adds nothing. With a ticket, the load asks it before the request and before
// every row, and stops adding rows once a newer load has superseded it.
void LoadBillboard(UiHost& ui, const ServiceHosts& hosts, Billboard billboard,
                   LoadGenerations::Ticket& ticket);
void LoadBillboard(UiHost& ui, const ServiceHosts& hosts, Billboard billboard);

// The four loads in their fixed order: hot topics, rising topics, videos, hot songs. Stops
// early when the window is closing or the ticket's load is superseded.
void LoadAllBillboards(UiHost& ui, const ServiceHosts& hosts, LoadGenerations::Ticket& ticket);
void LoadAllBillboards(UiHost& ui, const ServiceHosts& hosts);

}  // namespace trelvano
