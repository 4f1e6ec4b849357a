/*
 * Writes the list of downloads as text and reads it back. FormatSavedList escapes each free text
 * value; ParseSavedList checks the header, then gathers lines into a Block, which unescapes and
 * checks them, and keeps the block at its "end" line if it is whole. A fault inside a block costs
 * that block alone, while a wrong header refuses the whole text. Writer and reader share the
 * header, state names and escapes, so they must change together.
 */
#include "mainwindow/SavedList.h"

#include <charconv>

namespace mainwindow {

namespace {

constexpr std::string_view Header = "parvelio-list 1";

// The backslash itself is escaped too, so that a typed backslash followed by "n" is written with
// two backslashes and does not come back as a newline.
std::string Escape(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else out += c;
    }
    return out;
}

std::optional<std::string> Unescape(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\') {
            out += value[i];
            continue;
        }
        // A backslash at the very end has nothing to escape, so the value is refused.
        if (++i == value.size()) return std::nullopt;
        if (value[i] == '\\') out += '\\';
        else if (value[i] == 'n') out += '\n';
        else if (value[i] == 'r') out += '\r';
        else return std::nullopt;
    }
    return out;
}

template <typename T>
bool ParseNumber(std::string_view text, T& value) {
    // The number must fill the whole text: "8" is accepted, while "8x", "+8", an empty text or a
    // value too big for T is refused.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

const char* StateName(SavedState state) {
    switch (state) {
    case SavedState::Complete: return "complete";
    case SavedState::Failed: return "failed";
    case SavedState::Unfinished: return "unfinished";
    }
    return "unfinished";
}

std::optional<SavedState> StateOf(std::string_view name) {
    if (name == "complete") return SavedState::Complete;
    if (name == "failed") return SavedState::Failed;
    if (name == "unfinished") return SavedState::Unfinished;
    return std::nullopt;
}

// One block being read; sound only when every line of it was.
struct Block {
    SavedDownload download;
    // Once cleared it stays so: later good lines do not mend the block.
    bool sound = true;
    bool hasState = false, hasUrl = false, hasFolder = false;

    // A key given twice keeps its last value.
    void Take(std::string_view key, std::string_view raw) {
        const std::optional<std::string> value = Unescape(raw);
        if (!value) {
            sound = false;
            return;
        }
        if (key == "state") {
            const auto s = StateOf(*value);
            if (!s) sound = false;
            else download.state = *s;
            hasState = true;
        } else if (key == "url") {
            download.url = *value;
            hasUrl = true;
        } else if (key == "folder") {
            download.folder = *value;
            hasFolder = true;
        } else if (key == "name") {
            download.name = *value;
        } else if (key == "connections") {
            // Must agree with what the window can save: a count outside 1 to 10 loses the whole
            // block, not just this value.
            if (!ParseNumber(*value, download.connections) || download.connections < 1 || download.connections > 10)
                sound = false;
        } else if (key == "size") {
            if (!ParseNumber(*value, download.size) || download.size < 0) sound = false;
        } else if (key == "reason") {
            download.reason = *value;
        }
        // Keys of a later writer are left alone.
    }
    // State, URL and folder are required. Connections and size may be missing and keep their
    // defaults of 1 and 0, and an empty name passes, since a download may be saved before it has
    // one.
    bool Whole() const {
        // A name is a single path segment: a damaged one must not lead elsewhere.
        const bool nameSafe = download.name.find('/') == std::string::npos && download.name != "." && download.name != "..";
        return sound && hasState && hasUrl && hasFolder && !download.url.empty() && nameSafe;
    }
};

}  // namespace

std::string FormatSavedList(const std::vector<SavedDownload>& downloads) {
    std::string text(Header);
    text += '\n';
    for (const SavedDownload& d : downloads) {
        text += "download\n";
        text += "state " + std::string(StateName(d.state)) + "\n";
        text += "url " + Escape(d.url) + "\n";
        text += "folder " + Escape(d.folder) + "\n";
        text += "name " + Escape(d.name) + "\n";
        text += "connections " + std::to_string(d.connections) + "\n";
        text += "size " + std::to_string(d.size) + "\n";
        // Left out when empty; the reader's default is an empty reason as well.
        if (!d.reason.empty()) text += "reason " + Escape(d.reason) + "\n";
        text += "end\n";
    }
    return text;
}

std::optional<SavedListRead> ParseSavedList(std::string_view text, std::string* why) {
    const std::size_t firstEnd = text.find('\n');
    // With no newline at all the whole text is compared, so a bare header is accepted as an empty
    // list.
    if (text.substr(0, firstEnd) != Header) {
        if (why) *why = text.empty() ? "empty" : "not a list of downloads of this version";
        return std::nullopt;
    }
    SavedListRead read;
    std::optional<Block> block;
    // After the 15 characters of the header the newline is at 15, so reading starts at 16.
    std::size_t pos = firstEnd == std::string_view::npos ? text.size() : firstEnd + 1;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        // A last line without its newline was cut short in the writing.
        if (end == std::string_view::npos) {
            // Counted only inside a block: a text cut after "state complete" adds one to skipped,
            // a cut stray line adds none.
            if (block) ++read.skipped;
            block.reset();
            break;
        }
        const std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (line == "download") {
            if (block) ++read.skipped;  // a block that never ended
            block.emplace();
        } else if (line == "end") {
            // An "end" with no block open counts as damage too.
            if (block && block->Whole()) read.downloads.push_back(block->download);
            else ++read.skipped;
            block.reset();
        } else if (block) {
            const std::size_t space = line.find(' ');
            // Only the first space separates, so values may hold spaces. A line without one is a
            // key with an empty value.
            block->Take(line.substr(0, space), space == std::string_view::npos ? "" : line.substr(space + 1));
        } else if (!line.empty()) {
            ++read.skipped;  // a stray line between blocks
        }
    }
    if (block) ++read.skipped;
    return read;
}

}  // namespace mainwindow
