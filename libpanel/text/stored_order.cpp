#include "libpanel/text/text_shaping.h"

LineOrder stored_order(const std::vector<char32_t>& codes, const std::vector<std::uint16_t>& keys) {
    LineOrder order = {{}, false, false};
    for (std::size_t start = 0; start < codes.size();) {
        std::size_t end = start + 1;
        while (end < codes.size() && keys[end] == keys[start]) ++end;
        order.runs.push_back({static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end - start), false, 0});
        start = end;
    }
    return order;
}
