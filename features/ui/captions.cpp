// The words before the values of the now-playing and author captions, named once.
#include "features/ui/captions.h"

#include "features/ui/window_roles.h"
#include "text/charset.h"

namespace trelvano {
namespace {

// Puts fixed GBK words before a title or nickname to make a caption, and strips the same words to
// get the value back, so both directions share one spelling.
Text NowPlayingWords() {
    return Utf8ToGbk("正在播放 ");
}

Text AuthorWords() {
    return Utf8ToGbk("作者：");
}

Text WithoutWords(const Text& caption, const Text& words) {
    // Cuts only a leading match, and only once; a caption without the words comes back unchanged.
    return caption.starts_with(words) ? caption.substr(words.size()) : caption;
}

}  // namespace

Text NowPlayingCaption(const Text& title) {
    return NowPlayingWords() + title;
}

Text AuthorCaption(const Text& nickname) {
    return AuthorWords() + nickname;
}

Text CaptionValue(LabelControl label, const Text& caption) {
    if (label == kNowPlayingLabel) {
        return WithoutWords(caption, NowPlayingWords());
    }
    if (label == kAuthorLabel) {
        return WithoutWords(caption, AuthorWords());
    }
    return caption;
}

}  // namespace trelvano
