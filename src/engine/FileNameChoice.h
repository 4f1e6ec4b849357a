// Which name a download's file gets: the one the user gave, the one the
// server proposed when the user asked for it, or the one of the URL. The one
// place that decides it, for a first start and for a rerun alike.
#pragma once

#include <string>
#include <string_view>

#include "engine/RequestOptions.h"

namespace engine {

struct FileNameChoice {
    std::string name;
    // A name taken by another file gives way to name(1), name(2) ...; a name
    // the user gave is never numbered.
    bool numbered = true;
};

// header: the response header the file is created for (empty when none).
FileNameChoice ChooseFileName(std::string_view url, std::string_view header,
                                             const RequestOptions& options);

}  // namespace engine
