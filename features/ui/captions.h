// The captions the features write into the window's labels, and the values inside them, so that
// whoever needs what plays (saving, the desktop's media controls) reads the value, not the words.
#pragma once

#include "features/ui/ui_host.h"
#include "text/text_types.h"

namespace trelvano {

// "正在播放 " and the title of the item handed to the player.
Text NowPlayingCaption(const Text& title);
// "作者：" and the author's nickname.
Text AuthorCaption(const Text& nickname);
// The value a caption of `label` carries: the title or the nickname without the words before
// it; any other caption as it stands.
Text CaptionValue(LabelControl label, const Text& caption);

}  // namespace trelvano
