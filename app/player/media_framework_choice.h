// Which media framework plays, and how it fetches media over HTTP.
#pragma once

namespace trelvano {

// Call first in main(), before the media framework starts. Qt's GStreamer backend plays (the
// other one crashes on this platform), and the media is fetched by GStreamer's libcurl source
// rather than its libsoup one: the libsoup source's session thread now and then closes a stream
// of a player that has just been deleted, which ends the program a few hundred items into a
// run. Settings already in the environment are kept.
void ChooseMediaFramework();

}  // namespace trelvano
