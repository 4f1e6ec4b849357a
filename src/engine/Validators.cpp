/*
 * Reads from a response head the values that identify a file's version.
 */
#include "engine/Validators.h"

#include "engine/HttpResponse.h"

namespace engine {

Validators ValidatorsOf(std::string_view header) {
    Validators v;
    const std::string etag = GetVariableValue(header, "ETag");
    // W/"abc" does not start with a quote, so it is left out.
    if (etag.size() >= 2 && etag.front() == '"' && etag.back() == '"') v.etag = etag;
    v.lastModified = GetVariableValue(header, "Last-Modified");
    return v;
}

}  // namespace engine
