// Billboards in a chosen order, for following rows from one load to the next: three loads in
// which rows rose, fell, stayed and came new.
#pragma once

#include <string>
#include <vector>

namespace trelvano::testing {

// A billboard document (UTF-8 JSON) whose entries are `names` in that order: each name is the
// entry's title and makes its link, so a name is the same row in every load.
inline std::string ChosenBillboardJson(int billboardType, const std::vector<std::string>& names) {
    std::string json = "{\"status_code\":0,\"billboard_data\":[";
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        const std::string rank = std::to_string(i + 1);
        const std::string value = std::to_string(500000 - static_cast<int>(i) * 1000);
        json += i > 0 ? "," : "";
        json += "{\"rank\":" + rank + ",\"title\":\"" + name + "\",\"value\":" + value;
        if (billboardType == 1 || billboardType == 9) {
            json += ",\"extra_list\":[{\"link\":\"https://www.iesdouyin.com/share/video/" + rank +
                    "/\"}],\"count\":3";
        } else if (billboardType == 4) {
            json += ",\"link\":\"https://www.iesdouyin.com/share/video/" + name +
                    "/\",\"author\":\"x\",\"img_url\":\"https://p3.example.invalid/cover/" + name +
                    ".jpeg\"";
        } else {
            json +=
                ",\"author\":\"x\",\"duration\":30,\"link\":"
                "\"https://www.iesdouyin.com/share/music/" +
                name + "\"";
        }
        json += "}";
    }
    return json + "]}";
}

// The three loads, and the 变化 column each shows after the one before it (UTF-8).
inline const std::vector<std::vector<std::string>> kThreeLoads = {
    {"A", "B", "C", "D"},
    {"B", "A", "C", "E"},  // B rose, A fell, C stayed, E is new
    {"E", "C", "A", "B"},
};
inline const std::vector<std::vector<std::string>> kMovementAfter = {
    {"", "", "", ""},  // nothing stored before the first load
    {"↑1", "↓1", "–", "新"},
    {"↑3", "↑1", "↓1", "↓3"},
};
// Where B stood in each of the three loads.
inline const std::vector<int> kRanksOfB = {2, 1, 4};

}  // namespace trelvano::testing
