/*
 * Builds the log as text, piece by piece, without a JSON tree. Errors and their notes are appended
 * to one comma-separated string and notifications to another; logs of parts can be joined to it,
 * and the final write wraps a head and closing brackets around both strings. Each appending step
 * therefore has to leave whole objects behind, with a comma only between two of them. Two flags
 * carry what went wrong up to that final write.
 */
#include "sarif.h"

#include "messages.h"

#include <new>

namespace {

// `s` as a JSON string, quotes included; bytes that are not UTF-8 become
// U+FFFD, so that the log stays valid whatever a file is named.
void append_json(std::string& to, std::string_view s)
{
    static const char hex[] = "0123456789abcdef";
    to.push_back('"');
    for (std::size_t i = 0; i < s.size();) {
        const auto ch = static_cast<unsigned char>(s[i]);
        if (ch == '"' || ch == '\\') {
            to.push_back('\\');
            to.push_back(static_cast<char>(ch));
            ++i;
            continue;
        }
        if (ch < 0x20) {
            to.append("\\u00").push_back(hex[ch >> 4]);
            to.push_back(hex[ch & 15]);
            ++i;
            continue;
        }
        if (ch < 0x80) {
            to.push_back(static_cast<char>(ch));
            ++i;
            continue;
        }
        // The length of a well-formed sequence that starts here, or 0.
        std::size_t n = ch >= 0xC2 && ch <= 0xDF   ? 2
                        : ch >= 0xE0 && ch <= 0xEF ? 3
                        : ch >= 0xF0 && ch <= 0xF4 ? 4
                                                   : 0;
        // A sequence cut off by the end of `s` counts as malformed, which also keeps the reads
        // below within it.
        if (n != 0 && i + n <= s.size()) {
            for (std::size_t k = 1; k < n; ++k) {
                if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                    n = 0;
            }
            // The lead byte's range alone admits some bad sequences; for these four leads the
            // second byte decides.
            const auto second = n != 0 ? static_cast<unsigned char>(s[i + 1]) : 0;
            if ((ch == 0xE0 && second < 0xA0) || (ch == 0xED && second > 0x9F) ||
                (ch == 0xF0 && second < 0x90) || (ch == 0xF4 && second > 0x8F))
                n = 0; // overlong, a surrogate, or past U+10FFFF
        } else {
            n = 0;
        }
        if (n == 0) {
            // Only the one byte is replaced, and reading resumes right after it, so a quote
            // following a broken sequence is still escaped. E2 82 before a quote gives two
            // replacements, then the escaped quote.
            to.append("\\ufffd");
            ++i;
            continue;
        }
        to.append(s.substr(i, n));
        i += n;
    }
    to.push_back('"');
}

void append_location(std::string& to, const bracket_text& text, const text_place& at, std::string_view name)
{
    const written_place p = place_of_line(text, at.line, name);
    to.append("{\"physicalLocation\":{\"artifactLocation\":{\"uri\":");
    append_json(to, uri_of(p.file));
    // The column is counted in code points, as the `columnKind` in the log's head declares.
    to.append("},\"region\":{\"startLine\":")
        .append(std::to_string(p.line))
        .append(",\"startColumn\":")
        .append(std::to_string(at.code_point_column))
        .append("}}}");
}

} // namespace

std::string uri_of(std::string_view name)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string uri;
    if (!name.empty() && name[0] == '/')
        uri = "file://";
    for (const char c : name) {
        const auto ch = static_cast<unsigned char>(c);
        // A colon is encoded too, so a relative name such as `a:b` cannot be taken for a URI with
        // a scheme.
        if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-' ||
            ch == '.' || ch == '_' || ch == '~' || ch == '/') {
            uri.push_back(c);
        } else {
            uri.push_back('%');
            uri.push_back(hex[ch >> 4]);
            uri.push_back(hex[ch & 15]);
        }
    }
    return uri;
}

void add_results(sarif_log& log, std::string_view name, const bracket_text& text, const diagnosis& d)
{
    std::string& to = log.results;
    // An error's object stays open inside its `relatedLocations` array so that the notes after it
    // can be added; the next error, or the end, closes it. This relies on each note coming after
    // its error.
    bool open = false;
    int related = 0;
    for_each_message(text, d, name, [&](const message& m) {
        if (m.error) {
            if (open)
                to.append("]}");
            if (!to.empty())
                to.push_back(',');
            const fault_rule& rule = rule_of(m.kind);
            to.append("{\"ruleId\":");
            append_json(to, rule.id);
            // The index points into the rules array of the head, so the order of
            // `every_fault_kind` must agree with the numeric values of the kinds.
            to.append(",\"ruleIndex\":")
                .append(std::to_string(static_cast<int>(m.kind)))
                .append(",\"level\":\"error\",\"message\":{\"text\":");
            append_json(to, m.text);
            to.append("},\"locations\":[");
            append_location(to, text, m.where, name);
            to.append("],\"relatedLocations\":[");
            open = true;
            related = 0;
            return;
        }
        if (related != 0)
            to.push_back(',');
        // Ids start again from 1 for each error.
        to.append("{\"id\":").append(std::to_string(++related)).append(",\"message\":{\"text\":");
        append_json(to, m.text);
        to.append("},");
        std::string location;
        append_location(location, text, m.where, name);
        // Dropping the location's opening brace merges its members into the object begun above,
        // and its last closing brace ends that object.
        to.append(location.substr(1)); // its members, within this object
    });
    if (open)
        to.append("]}");
    // A nonzero value is the line where the search stopped. This is a warning and leaves `trouble`
    // alone, so the run can still be reported as successful.
    if (text.search_cut_short != 0) {
        std::string& n = log.notifications;
        if (!n.empty())
            n.push_back(',');
        n.append("{\"level\":\"warning\",\"message\":{\"text\":");
        append_json(n, search_cut_short_text);
        n.append("},\"locations\":[");
        append_location(n, text, {text.search_cut_short, 1, 1}, name);
        n.append("]}");
    }
}

void join_results(sarif_log& log, const sarif_log& part) noexcept
{
    auto join = [&log](std::string& to, const std::string& more) {
        if (more.empty())
            return;
        const std::size_t before = to.size();
        try {
            // Room for the comma and the text is taken first, so the appends below need no memory
            // and cannot throw out of a noexcept function. On failure `to` is unchanged, and the
            // other string is still tried.
            to.reserve(before + 1 + more.size());
        } catch (const std::bad_alloc&) {
            log.incomplete = log.trouble = true;
            return;
        }
        if (before != 0)
            to.push_back(',');
        to.append(more);
    };
    join(log.results, part.results);
    join(log.notifications, part.notifications);
}

void add_notification(sarif_log& log, std::string_view subject, std::string_view what) noexcept
{
    // Set before anything can fail, so the run is reported as unsuccessful even if the message is
    // lost.
    log.trouble = true;
    const std::size_t before = log.notifications.size();
    try {
        std::string text(subject);
        text.append(": ").append(what);
        if (before != 0)
            log.notifications.push_back(',');
        log.notifications.append("{\"level\":\"error\",\"message\":{\"text\":");
        append_json(log.notifications, text);
        log.notifications.append("}}");
    } catch (const std::bad_alloc&) {
        // Not half of one: the log stays valid.
        log.notifications.resize(before);
        log.incomplete = true;
    }
}

void write_sarif(output_buffer& out, const sarif_log& log, std::string_view version)
{
    std::string doc = "{\"$schema\":\"https://json.schemastore.org/sarif-2.1.0.json\",\"version\":\"2.1.0\","
                      "\"runs\":[{\"tool\":{\"driver\":{\"name\":\"nestcheck\",\"version\":";
    append_json(doc, version);
    doc.append(",\"rules\":[");
    // Written in the order that the results' `ruleIndex` counts on.
    for (fault_kind k : every_fault_kind) {
        const fault_rule& r = rule_of(k);
        if (k != every_fault_kind[0])
            doc.push_back(',');
        doc.append("{\"id\":");
        append_json(doc, r.id);
        doc.append(",\"name\":");
        append_json(doc, r.name);
        doc.append(",\"shortDescription\":{\"text\":");
        append_json(doc, r.description);
        doc.append("},\"defaultConfiguration\":{\"level\":\"error\"}}");
    }
    doc.append("]}},\"columnKind\":\"unicodeCodePoints\",\"invocations\":[{\"executionSuccessful\":")
        .append(log.trouble ? "false" : "true")
        .append(",\"toolExecutionNotifications\":[")
        .append(log.notifications);
    // Fixed text added at the very end, with a comma only if other notifications precede it.
    if (log.incomplete)
        doc.append(log.notifications.empty() ? "" : ",")
            .append("{\"level\":\"error\",\"message\":{\"text\":\"out of memory: the log lacks results or "
                    "notifications\"}}");
    doc.append("]}],\"results\":[");
    // The head is complete before the first write. The results go out straight from the log, so no
    // second copy of them is needed in memory.
    out_write(out, doc);
    out_write(out, log.results);
    // Closes the results, the run, the list of runs and the document, in that order.
    out_write(out, "]}]}\n");
}
