// Keeps the custom list on disk as it changes and fills it back at start. The file is read and
// written on a thread of the keeper's own; the list is touched only on the GUI thread.
#pragma once

#include <QObject>
#include <QThread>
#include <QTimer>
#include <string>
#include <vector>

#include "features/state/custom_list_store.h"

namespace trelvano {

class MainWindow;

class CustomListKeeper : public QObject {
    Q_OBJECT
  public:
    // Reads the list kept in `stateFolder` and puts its rows first in the list.
    CustomListKeeper(MainWindow& window, std::string stateFolder);
    // Finish() if not done yet.
    ~CustomListKeeper() override;
    CustomListKeeper(const CustomListKeeper&) = delete;
    CustomListKeeper& operator=(const CustomListKeeper&) = delete;

    // Writes what the list holds now if it changed, and waits until the thread has written it
    // and ended; the list is no longer kept after this.
    void Finish();

  private:
    void Restore(const std::vector<CustomListRow>& rows);
    void ListChanged();
    void WriteNow();

    MainWindow& window_;
    const CustomListStore store_;
    QThread thread_;
    QObject* worker_;  // lives on thread_, where every read and write of the file runs
    // Changes close together make one write: a batch add sets three cells per row.
    QTimer writeSoon_;
    bool restored_ = false;
    bool restoring_ = false;
    bool changed_ = false;
    bool finished_ = false;
};

}  // namespace trelvano
