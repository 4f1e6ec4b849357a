#include "cli/CliOptions.h"

#include <charconv>

namespace {

std::optional<int> ParseConnections(const std::string& text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    if (value < 1 || value > 10) return std::nullopt;
    return value;
}

ParsedCommandLine Bad(std::string error) { return {std::nullopt, std::move(error)}; }

}  // namespace

std::string UsageText() {
    return "usage: parvelio-get [-n N] [-d DIR] [-q] URL\n"
           "  -n N    connections, 1 to 10 (default 5)\n"
           "  -d DIR  downloads folder (default \"Descargas\" in the current folder)\n"
           "  -q      no progress line\n"
           "The last line printed is the full path of the saved file.\n";
}

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args) {
    CliOptions options;
    bool haveUrl = false;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool isOption = !optionsEnded && arg.size() > 1 && arg[0] == '-';
        if (!isOption) {
            if (haveUrl) return Bad("only one URL, please: \"" + arg + "\" is one too many");
            if (arg.empty()) return Bad("the URL is empty");
            options.url = arg;
            haveUrl = true;
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg == "-h" || arg == "--help") {
            options.help = true;
            return {options, {}};
        }
        if (arg == "-q") {
            options.quiet = true;
            continue;
        }
        const std::string flag = arg.substr(0, 2);
        if (flag != "-n" && flag != "-d") return Bad("unknown option \"" + arg + "\"");
        std::string value;
        if (arg.size() > 2) {
            value = arg.substr(2);
        } else if (i + 1 < args.size()) {
            value = args[++i];
        } else {
            return Bad("option " + flag + " needs a value");
        }
        if (flag == "-n") {
            const auto n = ParseConnections(value);
            if (!n) return Bad("connections must be a whole number from 1 to 10, not \"" + value + "\"");
            options.connections = *n;
        } else {
            if (value.empty()) return Bad("the folder of -d is empty");
            options.folder = value;
        }
    }
    if (!haveUrl) return Bad("no URL given");
    return {options, {}};
}
