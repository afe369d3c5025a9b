// The rows of the custom list kept on disk, so that the list comes back, in its order, at the
// next start. The file mirrors the list: a list emptied is a file removed.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace trelvano {

// One row as the list shows it; the texts are kept byte for byte as given.
struct CustomListRow {
    std::string number;
    std::string title;
    std::string link;
    bool operator==(const CustomListRow&) const = default;
};

class CustomListStore {
  public:
    // Keeps its file in `folder` (UTF-8), made when first written.
    explicit CustomListStore(std::string folder);

    std::string FilePath() const;

    // Replaces the file atomically with these rows, or removes it for none. Answers 0 or the
    // errno.
    int Write(const std::vector<CustomListRow>& rows) const;
    // The rows of the file; none when there is no file. A file that does not read back whole is
    // set aside as FilePath() + ".damaged" with a note on stderr, and reads as none.
    std::vector<CustomListRow> Read() const;

  private:
    const std::string folder_;
};

}  // namespace trelvano
