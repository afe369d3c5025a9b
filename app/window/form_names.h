// The form names of the window's controls: the names the help text and the documentation give
// them. Code names a control by its role; this table is the one place that ties a role to its
// form name, and the window gives each widget its form name as its object name.
#pragma once

#include <array>

#include "features/ui/window_roles.h"

namespace trelvano {

enum class WindowButton;  // app/window/main_window.h

namespace form_names {

// Each table is indexed by the role's value (RoleIndex).
inline constexpr std::array<const char*, kListCount> kLists{
    "超级列表框1", "超级列表框2", "超级列表框3", "超级列表框4", "超级列表框5", "超级列表框6"};
inline constexpr std::array<const char*, kLabelCount> kLabels{"标签1", "标签2", "标签3", "标签4",
                                                              "标签5"};
inline constexpr std::array<const char*, kEditCount> kEdits{"编辑框1", "编辑框2"};
inline constexpr std::array<const char*, 6> kButtons{"按钮1", "按钮2", "按钮3",
                                                     "按钮4", "按钮5", "按钮6"};
inline constexpr char kPlayModeBox[] = "组合框1";
inline constexpr char kPages[] = "选择夹1";
inline constexpr char kPlayer[] = "播放器1";

}  // namespace form_names

constexpr const char* FormName(ListControl list) {
    return form_names::kLists.at(RoleIndex(list));
}
constexpr const char* FormName(LabelControl label) {
    return form_names::kLabels.at(RoleIndex(label));
}
constexpr const char* FormName(EditControl edit) {
    return form_names::kEdits.at(RoleIndex(edit));
}
constexpr const char* FormName(WindowButton button) {
    return form_names::kButtons.at(RoleIndex(button));
}

}  // namespace trelvano
