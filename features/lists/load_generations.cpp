// Load generations: a counter that a new load advances, and the rows still being written.
#include "features/lists/load_generations.h"

namespace trelvano {

namespace {

// How long one slice of the wait for an open row lasts; the writes it waits for are quick.
constexpr int kOpenRowWaitMilliseconds = 5;

}  // namespace

LoadGenerations::Ticket LoadGenerations::Begin(UiHost& ui) {
    return Ticket(*this, ui, ++current_);
}

void LoadGenerations::WaitForOpenRows(UiHost& ui) {
    while (openRows_.load() > 0 && !ui.IsClosing()) {
        ui.WaitResponsive(kOpenRowWaitMilliseconds);
    }
}

bool LoadGenerations::Ticket::GoesOn() const {
    return loads_->current_.load() == generation_ && !ui_->IsClosing();
}

bool LoadGenerations::Ticket::BeginRow() {
    // The row is counted as open before the generation is read, and Begin advances the
    // generation before WaitForOpenRows reads the count (both sequentially consistent): either
    // this row sees it is superseded, or the newer load waits until the row is written.
    ++loads_->openRows_;
    if (GoesOn()) {
        return true;
    }
    --loads_->openRows_;
    return false;
}

void LoadGenerations::Ticket::EndRow() {
    --loads_->openRows_;
}

}  // namespace trelvano
