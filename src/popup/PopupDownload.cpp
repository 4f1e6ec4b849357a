/*
 * Turns a size's decimal text into a number, refusing text with anything left over, such as "12
 * KB".
 */
#include "popup/PopupDownload.h"

#include <charconv>

namespace popup {

std::int64_t ParseFileSize(const std::string& text) {
    std::int64_t size = 0;
    const char* const end = text.data() + text.size();
    const auto [ptr, error] = std::from_chars(text.data(), end, size);
    if (error != std::errc() || ptr != end) return 0;
    return size;
}

}  // namespace popup
