// Header-line helpers shared by the three request engines.
#include "http/header_text.h"

#include "text/text_slices.h"

namespace trelvano {

// Cuts header blocks at CRLF and header lines at their first colon, so further colons, as in a URL
// or a time, stay in the value. The single-line helpers trim what they return and give a line
// without a colon no name and no value. Normalising changes the case of names only, and the lookup
// by name in a block is case-sensitive, so a block that was normalised first has to be searched
// with the capitalised name.
Text HeaderLineValue(const Text& line) {
    const std::size_t colon = line.find(':');
    return colon == Text::npos ? Text() : Trim(line.substr(colon + 1));
}

Text HeaderLineName(const Text& line) {
    const std::size_t colon = line.find(':');
    return colon == Text::npos ? Text() : Trim(line.substr(0, colon));
}

bool HeaderLineIsNamed(const Text& line, const Text& name) {
    const std::size_t colon = line.find(':');
    // Without the colon test, substr would take the whole line, and a bare "Host" would count as a
    // header of that name.
    return colon != Text::npos && EqualsIgnoringCase(Trim(line.substr(0, colon)), name);
}

Text CapitaliseFirst(const Text& word) {
    Text result = word;
    if (!result.empty() && result[0] >= 'a' && result[0] <= 'z') {
        result[0] = static_cast<char>(result[0] - 'a' + 'A');
    }
    return result;
}

Text NormaliseHeaderText(const Text& block) {
    Text out;
    for (const Text& line : SplitText(block, "\r\n")) {
        const std::size_t colon = line.find(':');
        if (colon == Text::npos) {
            continue;
        }
        const Text name = line.substr(0, colon);
        Text rebuilt;
        if (name.find('-') != Text::npos) {
            std::vector<Text> words = SplitText(name, "-");
            for (Text& word : words) {
                // Only first letters change: "x-frame-options" becomes "X-Frame-Options", while
                // "ETAG" stays as it is.
                word = CapitaliseFirst(word);
            }
            rebuilt = JoinText(words, "-");
        } else {
            rebuilt = CapitaliseFirst(name);
        }
        // The rest is copied from the colon on, so the value and its spacing stay byte for byte.
        out += rebuilt + line.substr(colon) + "\r\n";
    }
    if (EndsWith(out, "\r\n")) {
        out.resize(out.size() - 2);
    }
    return out;
}

Text HeaderValue(const Text& block, const Text& name) {
    for (const Text& line : SplitText(block, "\r\n")) {
        if (line.compare(0, name.size(), name) == 0) {
            return TextAfter(line, name + ": ");
        }
    }
    return "";
}

}  // namespace trelvano
