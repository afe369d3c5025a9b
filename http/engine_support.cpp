// Shared pieces of the engine files.
#include "http/engine_support.h"

#include "text/text_slices.h"

namespace trelvano {

std::vector<Text> NonEmptyLines(const Text& headerText) {
    std::vector<Text> lines = SplitText(headerText, "\r\n");
    std::erase_if(lines, [](const Text& line) { return line.empty(); });
    return lines;
}

ByteBuffer ChosenBody(const HttpRequestOptions& options) {
    if (options.bodyBytes != nullptr && !options.bodyBytes->empty()) {
        return *options.bodyBytes;
    }
    return ToBytes(options.bodyText);
}

Text HeaderLinesWithoutStatus(const Text& headerBlock) {
    const std::size_t firstLineEnd = headerBlock.find("\r\n");
    return firstLineEnd == Text::npos ? Text() : headerBlock.substr(firstLineEnd + 2);
}

}  // namespace trelvano
