// What each control of the window is for: a role name beside each form name, and the columns of
// every list, so that no column number lives anywhere else.
#pragma once

#include "features/ui_host.h"

namespace trelvano {

// The lists, by what they show.
inline constexpr ListControl kVideoList = ListControl::超级列表框6;         // 抖音视频榜
inline constexpr ListControl kHotTopicsList = ListControl::超级列表框4;     // 抖音热点榜
inline constexpr ListControl kRisingTopicsList = ListControl::超级列表框5;  // 抖音上升榜
inline constexpr ListControl kHotSongsList = ListControl::超级列表框1;      // 抖音热歌榜
inline constexpr ListControl kCustomList = ListControl::超级列表框2;        // 自定义榜单
inline constexpr ListControl kUserWorksList = ListControl::超级列表框3;     // 用户视频

// The other controls the features reach.
inline constexpr LabelControl kNowPlayingLabel = LabelControl::标签1;
inline constexpr LabelControl kLikesLabel = LabelControl::标签2;
inline constexpr LabelControl kCommentsLabel = LabelControl::标签3;
inline constexpr LabelControl kHelpLabel = LabelControl::标签4;
inline constexpr LabelControl kAuthorLabel = LabelControl::标签5;
inline constexpr EditControl kMediaUrlEdit = EditControl::编辑框1;
inline constexpr EditControl kShareLinkEdit = EditControl::编辑框2;
inline constexpr ComboControl kPlayModeCombo = ComboControl::组合框1;
inline constexpr TabControl kPages = TabControl::选择夹1;

// Pages of 选择夹1.
struct TabPage {
    enum : int { Videos, HotTopics, RisingTopics, HotSongs, CustomList, ShareLinks, UserWorks };
};

// Columns, left to right; `Count` is the number of columns. `Change` (变化), last on the
// billboards, shows how a row moved since the billboard's previous stored load.
struct VideoColumn {  // 超级列表框6
    enum : int { Rank, Title, Index, Link, Author, Change, Count };
};
struct TopicColumn {  // 超级列表框4 and 超级列表框5
    enum : int { Rank, Title, Heat, Link, RelatedVideos, Change, Count };
};
struct SongColumn {  // 超级列表框1
    enum : int { Name, Author, Length, Heat, Link, Change, Count };
};
struct CustomColumn {  // 超级列表框2
    enum : int { Number, Title, Link, Count };
};
struct WorksColumn {  // 超级列表框3
    enum : int { Number, Title, Link, Comments, Likes, Shares, Length, Count };
};

}  // namespace trelvano
