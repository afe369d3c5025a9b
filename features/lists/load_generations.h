// Which billboard load is the current one: a newer load supersedes every earlier one, which then
// adds no further rows, whichever thread it runs on.
#pragma once

#include <atomic>

#include "features/ui/ui_host.h"

namespace trelvano {

class LoadGenerations {
  public:
    // What one load asks before each of its steps. Copies ask for the same load.
    class Ticket {
      public:
        // Before a request: false once a newer load has begun or the window is closing.
        bool GoesOn() const;
        // Before a write handed to the window without a question of its own (the line that says
        // why a load failed): false as GoesOn; true opens the write, which the load closes with
        // EndRow. Rows need none of this: each step of them asks GoesOn where it lands.
        bool BeginRow();
        void EndRow();

      private:
        friend class LoadGenerations;
        Ticket(LoadGenerations& loads, UiHost& ui, int generation)
            : loads_(&loads), ui_(&ui), generation_(generation) {}

        LoadGenerations* loads_;
        UiHost* ui_;
        int generation_;
    };

    // Begins a new load: every earlier ticket is superseded from now on.
    Ticket Begin(UiHost& ui);

    // A superseded load on another thread may be half-way through a row, its remaining writes
    // waiting for this thread: keeps the window live until that row is written, so that emptying
    // the lists afterwards leaves nothing of it behind. Rows never stay open across a request or
    // a wait, so this is a matter of a few handed-over writes.
    void WaitForOpenRows(UiHost& ui);

  private:
    std::atomic<int> current_{0};
    std::atomic<int> openRows_{0};
};

}  // namespace trelvano
