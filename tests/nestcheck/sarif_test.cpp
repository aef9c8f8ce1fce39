// The SARIF log: each error and its note where the plain format puts them,
// columns in code points.
#include "nestcheck_fixture.h"
#include "sarif.h"

namespace {

// The SARIF log gives the note the same place, its column in code points.
TEST_F(Nestcheck, TheSarifLogPlacesTheNoteAlike)
{
    write_file("t.c", "int f(int a)\n"
                      "{\n"
                      "    return a;\n"
                      "\n"
                      "int \xC3\xA9; int g(int a,\n"
                      "   int b)\n"
                      "{\n"
                      "    return a;\n"
                      "}\n");
    bracket_text text = read_as_compiled("t.c");
    diagnosis d;
    find_faults(text, d);
    EXPECT_EQ(capture_output([&] { write_faults(standard_output, "t.c", text, d); }),
              "t.c:2:1: error: '{' is never closed\n"
              "t.c:5:9: note: its '}' belongs before this line, where '{' opens no deeper\n");
    sarif_log log;
    add_results(log, "t.c", text, d);
    EXPECT_EQ(
        log.results,
        "{\"ruleId\":\"unclosed-opener\",\"ruleIndex\":0,\"level\":\"error\",\"message\":{\"text\":\"'{' is "
        "never closed\"},\"locations\":[{\"physicalLocation\":{\"artifactLocation\":{\"uri\":\"t.c\"},"
        "\"region\":{\"startLine\":2,\"startColumn\":1}}}],\"relatedLocations\":[{\"id\":1,\"message\":{"
        "\"text\":\"its '}' belongs before this line, where '{' opens no deeper\"},\"physicalLocation\":{"
        "\"artifactLocation\":{\"uri\":\"t.c\"},\"region\":{\"startLine\":5,\"startColumn\":8}}}]}");
}

// A marker of no line (`#line 0`) is none: the log's lines stay lines,
// from 1 on, as its schema asks.
TEST_F(Nestcheck, TheSarifLogHasNoLineZero)
{
    write_file("t.c", "#line 0\n{\n");
    bracket_text text = read_as_compiled("t.c");
    diagnosis d;
    find_faults(text, d);
    sarif_log log;
    add_results(log, "t.c", text, d);
    EXPECT_NE(log.results.find("\"region\":{\"startLine\":2,\"startColumn\":1}"), std::string::npos)
        << log.results;
}

} // namespace
