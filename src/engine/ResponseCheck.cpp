#include "engine/ResponseCheck.h"

#include "engine/EngineErrors.h"
#include "engine/HttpResponse.h"

namespace engine {

namespace {

using Verdict = ResponseDecision::Verdict;

ResponseDecision Refuse(Verdict verdict, std::int32_t number, std::string text) {
    ResponseDecision d;
    d.verdict = verdict;
    d.number = number;
    d.text = std::move(text);
    return d;
}

ResponseDecision Refuse(std::int32_t number, std::string text) { return Refuse(Verdict::Fail, number, std::move(text)); }

std::string StatusText(const StatusLine& status) {
    return "HTTP " + std::to_string(status.code) + (status.reason.empty() ? "" : " " + status.reason);
}

// A 206 held against the request; d carries the framing read so far and
// gets the length of what the body carries.
ResponseDecision CheckContentRange(std::string_view header, const AskedRequest& asked, ResponseDecision d) {
    const std::string value = GetVariableValue(header, "Content-Range");
    const ContentRange range = ParseContentRange(value);
    const std::string shown = " (Content-Range \"" + value + "\", asked from " + std::to_string(asked.rangeStart) + ")";
    if (!range.ok || range.start != asked.rangeStart)
        return Refuse(ErrRangeRefused, "Server sent another range than asked for" + shown);
    // Unasked, a part is not the file.
    if (!asked.ranged && range.end + 1 != range.total)
        return Refuse(ErrRangeRefused, "Server sent a part of the file where the whole was asked for" + shown);
    // Bytes framed beyond the range's end are not the file's at those offsets.
    const std::int64_t length = range.end - range.start + 1;
    if (!d.chunked) {
        if (d.bodyRemaining >= 0 && d.bodyRemaining != length)
            return Refuse(ErrBadResponse, "Content-Length " + std::to_string(d.bodyRemaining) +
                                              " disagrees with the range sent" + shown);
        d.bodyRemaining = length;
    }
    const std::int64_t wanted = asked.rangeEnd != 0 ? asked.rangeEnd - asked.rangeStart : 0;
    if (d.chunked && (asked.rangeEnd == 0 || length < wanted))
        return Refuse(ErrBadResponse, "Server sent a chunked range that may run past its end" + shown);
    if (!asked.ranged) d.contentLength = length;
    return d;
}

}  // namespace

ResponseDecision CheckResponse(std::string_view header, const AskedRequest& asked) {
    const StatusLine status = ParseStatusLine(header);
    if (!status.ok) return Refuse(ErrBadResponse, "Malformed response from server: no HTTP status line");
    if (asked.throughPlainProxy && (status.code == 407 || status.code == 502 || status.code == 504))
        return Refuse(ErrProxy, "The " + asked.proxyShown + " answered " + StatusText(status) + " for " + asked.urlShown);
    if (const std::string line = FindMalformedFieldLine(header); !line.empty())
        return Refuse(ErrBadResponse, "Malformed header line from server: \"" + line + "\"");
    const bool redirect = status.code >= 300 && status.code < 400;
    if (redirect && asked.followRedirects) {
        std::string location = GetVariableValue(header, "Location");
        if (!location.empty()) {
            ResponseDecision d;
            d.verdict = Verdict::Redirect;
            d.status = status.code;
            d.location = std::move(location);
            return d;
        }
    }
    // A range beyond the end of the file as the server has it now: a file
    // of another size is another version, to be fetched again whole.
    if (status.code == 416 && asked.ranged && asked.validators.size > 0) {
        const std::optional<std::int64_t> total = ParseUnsatisfiedRange(GetVariableValue(header, "Content-Range"));
        if (total && *total != asked.validators.size)
            return Refuse(Verdict::StartOver, ErrFileChanged,
                          "The file changed on the server: it has " + std::to_string(*total) + " bytes now, " +
                              std::to_string(asked.validators.size) + " when the download began");
    }
    // A redirection not followed is saved as it is.
    if (!(status.code >= 200 && status.code < 300) && !(redirect && !asked.followRedirects))
        return Refuse(status.code, StatusText(status));

    const BodyFraming framing = ReadBodyFraming(header);
    if (framing.fault == BodyFraming::Fault::BadLength)
        return Refuse(ErrBadContentLength, "Bad Content-Length \"" + framing.value + "\"");
    if (framing.fault == BodyFraming::Fault::BadCoding)
        return Refuse(ErrBadResponse, "Unsupported transfer coding \"" + framing.value + "\"");
    ResponseDecision d;
    d.verdict = Verdict::Accept;
    d.status = status.code;
    d.chunked = framing.chunked;
    d.contentLength = framing.contentLength.value_or(0);
    d.bodyRemaining = framing.contentLength.value_or(-1);
    if (!d.chunked && (status.code == 204 || status.code == 205)) d.bodyRemaining = 0;

    // Never bytes of two versions in one file. A part of the file must carry
    // the validator the download began with: a server that ignores If-Range
    // may send a part of another version with none, or with a weak one.
    const Validators now = ValidatorsOf(header);
    const Validators& then = asked.validators;
    const bool part = asked.ranged && status.code == 206;
    const bool otherTag = !then.etag.empty() && (part || !now.etag.empty()) && now.etag != then.etag;
    const bool otherDate = then.etag.empty() && !then.lastModified.empty() && (part || !now.lastModified.empty()) &&
                           now.lastModified != then.lastModified;
    if (otherTag || otherDate) {
        const std::string& was = otherTag ? then.etag : then.lastModified;
        const std::string& is = otherTag ? now.etag : now.lastModified;
        const std::string field = otherTag ? "ETag" : "Last-Modified";
        return Refuse(Verdict::StartOver, ErrFileChanged,
                      "The file changed on the server (" +
                          (is.empty() ? "a part came without the " + field + " " + was : field + " " + is) + ")");
    }
    // A range is written only where the server says it starts.
    if (asked.ranged && status.code == 200)
        return Refuse(Verdict::OneConnection, ErrRangeIgnored, "Server sent the whole file where a range was asked for");
    if (asked.ranged && status.code != 206)
        return Refuse(ErrRangeRefused, "Server did not honour the range request (HTTP " + std::to_string(status.code) +
                                           " instead of 206)");
    if (status.code == 206) return CheckContentRange(header, asked, std::move(d));
    return d;
}

}  // namespace engine
