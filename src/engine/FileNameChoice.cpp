/*
 * Tries the sources of a name in order of precedence and returns at the first that gives one; a
 * name the user gave is passed on unaltered.
 */
#include "engine/FileNameChoice.h"

#include "engine/ContentDisposition.h"
#include "engine/FileNames.h"
#include "engine/HttpResponse.h"

namespace engine {

FileNameChoice ChooseFileName(std::string_view url, std::string_view header,
                                             const RequestOptions& options) {
    if (!options.outputName.empty()) return FileNameChoice{options.outputName, false};
    if (options.contentDisposition) {
        const std::optional<std::string> field = FindHeaderField(header, "Content-Disposition");
        if (field) {
            // A field that yields no name falls through to the URL's, like an absent one.
            if (std::optional<std::string> name = FileNameFromContentDisposition(*field))
                return FileNameChoice{std::move(*name), true};
        }
    }
    return FileNameChoice{FileNameFromUrl(url), true};
}

}  // namespace engine
