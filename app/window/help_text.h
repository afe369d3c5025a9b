// The operating help shown on the share-link page.
#pragma once

namespace trelvano {

// UTF-8, with the Windows line layout the text was written with: one empty line between two
// lines of help, five line ends after the last.
inline constexpr char kHelpText[] =
    "操作方法：\r\n\r\n"
    "1、复制分享链接到上边输入框，点击单个播放即可播放分享的视频\r\n\r\n"
    "2、支持批量添加到自定义榜单，多个分享链接用换行符分开，点击批量添加（添加到自定义榜单）\r\n\r"
    "\n"
    "2、分享链接格式为https://v.douyin.com/******/，短链接不然会提示错误\r\n\r\n"
    "3、音乐跟视频支持顺序播放/随机播放/单个循环，默认顺序播放\r\n\r\n"
    "4、复制作者首页地址，可查看该作者全部作品以及相应数据\r\n\r\n"
    "5、支持单个视频全屏播放，播放时选择视频部分可全屏播放或右键缩放里面找全屏播放"
    "\r\n\r\n\r\n\r\n\r\n";

}  // namespace trelvano
