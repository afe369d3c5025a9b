// The one way links leave the program for the desktop's default handler.
#pragma once

#include "features/ui/ui_host.h"

namespace trelvano {

// True for a text that starts with "http://" or "https://", in any letter case.
bool IsWebLink(const Text& text);

// Hands the text to the default handler only when it is a web link. The texts come from service
// answers and from what a user typed; anything else (a file path, a "file:" URL, another
// program's scheme, "") could make the desktop open a local file or start a program.
void OpenWebLink(UiHost& ui, const Text& text);

}  // namespace trelvano
