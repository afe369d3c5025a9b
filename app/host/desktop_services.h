// DesktopServices: what the program asks of the desktop besides its window: opening a text
// with the default handler, writing files and random numbers.
#pragma once

#include "app/host/gui_thread_dispatcher.h"
#include "features/ui/ui_host.h"

namespace trelvano {

class DesktopServices {
  public:
    explicit DesktopServices(GuiThreadDispatcher& dispatcher) : dispatcher_(dispatcher) {}

    // Opens the text as a shell open would (a URL in the browser); returns at once.
    void OpenWithDefaultHandler(const Text& text);
    // Creates or replaces the file so that it holds exactly the bytes, or leaves it as it was.
    FileWriteResult WriteFileBytes(const Text& fileName, const ByteBuffer& bytes);
    // A random integer from `low` to `high`, both included.
    int RandomInt(int low, int high);

  private:
    GuiThreadDispatcher& dispatcher_;
};

}  // namespace trelvano
