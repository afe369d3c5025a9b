// The run that was playing when the program last closed, kept on disk so that the next start can
// offer to go on where it stopped.
#pragma once

#include <optional>
#include <string>

#include "features/ui/ui_host.h"
#include "text/text_types.h"

namespace trelvano {

// What is remembered of a run: its list, the item by its 19-digit id (with its title and link
// as the list showed them, GBK), the play mode and how far into the item the player was.
struct RememberedRun {
    ListControl list = ListControl::Video;
    Text itemId;
    Text title;
    Text link;
    int mode = 0;
    int positionMs = 0;
    bool operator==(const RememberedRun&) const = default;
};

class LastRunStore {
  public:
    // Keeps its file in `folder` (UTF-8), made when first written.
    explicit LastRunStore(std::string folder);

    std::string FilePath() const;

    // Replaces the file atomically with this run. Answers 0 or the errno.
    int Write(const RememberedRun& run) const;
    // The run of the file; nullopt when there is none. A file that does not read back whole is
    // set aside as FilePath() + ".damaged" with a note on stderr; a whole one naming a list this
    // program does not have is removed without a word. Both read as none.
    std::optional<RememberedRun> Read() const;
    void Remove() const;

  private:
    const std::string folder_;
};

}  // namespace trelvano
