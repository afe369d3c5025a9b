// What each control of the window is for, and the columns of every list, so that no column
// number lives anywhere else.
#pragma once

#include <array>
#include <cstddef>

#include "features/ui/ui_host.h"

namespace trelvano {

// The lists, by what they show.
inline constexpr ListControl kVideoList = ListControl::Video;                // 抖音视频榜
inline constexpr ListControl kHotTopicsList = ListControl::HotTopics;        // 抖音热点榜
inline constexpr ListControl kRisingTopicsList = ListControl::RisingTopics;  // 抖音上升榜
inline constexpr ListControl kHotSongsList = ListControl::HotSongs;          // 抖音热歌榜
inline constexpr ListControl kCustomList = ListControl::Custom;              // 自定义榜单
inline constexpr ListControl kUserWorksList = ListControl::UserWorks;        // 用户视频

// Every list, in the order of ListControl.
inline constexpr std::array kAllLists{kHotSongsList,  kCustomList,       kUserWorksList,
                                      kHotTopicsList, kRisingTopicsList, kVideoList};

// The other controls the features reach.
inline constexpr LabelControl kNowPlayingLabel = LabelControl::NowPlaying;
inline constexpr LabelControl kLikesLabel = LabelControl::Likes;
inline constexpr LabelControl kCommentsLabel = LabelControl::Comments;
inline constexpr LabelControl kHelpLabel = LabelControl::Help;
inline constexpr LabelControl kAuthorLabel = LabelControl::Author;
inline constexpr EditControl kMediaUrlEdit = EditControl::MediaUrl;
inline constexpr EditControl kShareLinkEdit = EditControl::ShareLink;
inline constexpr ComboControl kPlayModeCombo = ComboControl::PlayMode;
inline constexpr TabControl kPages = TabControl::Pages;

// How many controls of each kind there are, for tables indexed by role.
inline constexpr std::size_t kListCount = kAllLists.size();
inline constexpr std::size_t kLabelCount = 5;
inline constexpr std::size_t kEditCount = 2;

// A role as an index into such a table.
template <typename Role>
constexpr std::size_t RoleIndex(Role role) {
    return static_cast<std::size_t>(role);
}

// Pages of the tab control.
struct TabPage {
    enum : int { Videos, HotTopics, RisingTopics, HotSongs, CustomList, ShareLinks, UserWorks };
};

// Columns, left to right; `Count` is the number of columns. `Change` (变化), last on the
// billboards, shows how a row moved since the billboard's previous stored load.
struct VideoColumn {  // kVideoList
    enum : int { Rank, Title, Index, Link, Author, Change, Count };
};
struct TopicColumn {  // kHotTopicsList and kRisingTopicsList
    enum : int { Rank, Title, Heat, Link, RelatedVideos, Change, Count };
};
struct SongColumn {  // kHotSongsList
    enum : int { Name, Author, Length, Heat, Link, Change, Count };
};
struct CustomColumn {  // kCustomList
    enum : int { Number, Title, Link, Count };
};
struct WorksColumn {  // kUserWorksList
    enum : int { Number, Title, Link, Comments, Likes, Shares, Length, Count };
};

}  // namespace trelvano
