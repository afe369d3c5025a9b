// Only web links are handed to the desktop.
#include "features/ui/web_link_opener.h"

#include "text/text_slices.h"

namespace trelvano {

bool IsWebLink(const Text& text) {
    return StartsWithIgnoringCase(text, "http://") || StartsWithIgnoringCase(text, "https://");
}

void OpenWebLink(UiHost& ui, const Text& text) {
    if (IsWebLink(text)) {
        ui.OpenWithDefaultHandler(text);
    }
}

}  // namespace trelvano
