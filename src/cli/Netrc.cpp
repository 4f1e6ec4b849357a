/*
 * Finds a login in netrc text and works out the default path of the file. Tokens cuts the text
 * into words, ParseEntries gathers them into entries in file order, and NetrcLookup searches that
 * list. The file itself is read by the caller, which passes the text in. Unknown words are passed
 * over without an error.
 */
#include "cli/Netrc.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "engine/Ascii.h"

namespace cli {

namespace {

constexpr bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Splits the text into tokens, dropping comments and macro bodies.
class Tokens {
public:
    explicit Tokens(std::string_view text) : text_(text) {}

    // A "#" opens a comment only where a token would begin, so pass#1 stays whole. A quoted token
    // may be empty, which is why the end of the text is nullopt and not an empty string.
    std::optional<std::string> Next() {
        for (;;) {
            while (pos_ < text_.size() && IsSpace(text_[pos_])) ++pos_;
            if (pos_ >= text_.size()) return std::nullopt;
            if (text_[pos_] != '#') break;
            while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
        }
        std::string token;
        if (text_[pos_] == '"') {
            for (++pos_; pos_ < text_.size() && text_[pos_] != '"'; ++pos_) {
                if (text_[pos_] == '\\' && pos_ + 1 < text_.size()) ++pos_;
                token += text_[pos_];
            }
            // When the closing quote is missing, pos_ ends one past the size; the bounds tests and
            // find both accept that.
            ++pos_;  // the closing quote
            return token;
        }
        while (pos_ < text_.size() && !IsSpace(text_[pos_])) {
            if (text_[pos_] == '\\' && pos_ + 1 < text_.size()) ++pos_;
            token += text_[pos_++];
        }
        return token;
    }

    // A macro's body runs from the line after its name up to a blank line.
    void SkipMacro() {
        // The first find leaves the line with the macro's name. Each round then looks at one line
        // and returns at the start of a blank one; a last line without a line end makes pos_ npos,
        // so it is set to the size.
        pos_ = text_.find('\n', pos_);
        while (pos_ != std::string_view::npos) {
            ++pos_;
            const std::size_t end = text_.find('\n', pos_);
            const std::string_view line = text_.substr(pos_, end == std::string_view::npos ? end : end - pos_);
            if (line.find_first_not_of(" \t\r") == std::string_view::npos) return;
            pos_ = end;
        }
        pos_ = text_.size();
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

struct Entry {
    bool isDefault = false;
    std::string machine;
    NetrcLogin login;
};

// The word after a keyword is taken as its value whatever it says, so a password "machine" opens
// no new entry. The value of "account" is read and dropped for the same reason.
std::vector<Entry> ParseEntries(std::string_view text) {
    std::vector<Entry> entries;
    Tokens tokens(text);
    while (const std::optional<std::string> token = tokens.Next()) {
        if (*token == "machine") {
            entries.push_back({false, tokens.Next().value_or(""), {}});
        } else if (*token == "default") {
            entries.push_back({true, {}, {}});
        } else if (*token == "login" || *token == "password" || *token == "account") {
            const std::string value = tokens.Next().value_or("");
            if (entries.empty()) continue;  // outside any entry: nothing to give it to
            if (*token == "login") entries.back().login.login = value;
            if (*token == "password") entries.back().login.password = value;
        } else if (*token == "macdef") {
            tokens.Next();
            tokens.SkipMacro();
        }
    }
    return entries;
}

}  // namespace

// Two passes let a matching machine win even when "default" stands earlier in the file. With
// entries ann and bob for one host, asking for bob skips the first, while an empty login takes
// ann.
std::optional<NetrcLogin> NetrcLookup(std::string_view text, std::string_view host, std::string_view login) {
    const std::vector<Entry> entries = ParseEntries(text);
    const auto wanted = [login](const Entry& e) { return login.empty() || e.login.login == login; };
    for (const Entry& e : entries) {
        if (!e.isDefault && engine::EqualsNoCase(e.machine, host) && wanted(e)) return e.login;
    }
    for (const Entry& e : entries) {
        if (e.isDefault && wanted(e)) return e.login;
    }
    return std::nullopt;
}

std::string DefaultNetrcPath() {
    std::string home;
    // An empty HOME counts as unset. With no home at all the path is empty, and LoadNetrc goes on
    // without a file.
    if (const char* value = std::getenv("HOME"); value && *value) {
        home = value;
    } else if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) {
        home = entry->pw_dir;
    }
    if (home.empty()) return {};
    if (home.back() != '/') home += '/';
    return home + ".netrc";
}

}  // namespace cli
